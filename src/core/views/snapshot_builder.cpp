#include "core/views/snapshot_builder.h"

#include <filesystem>
#include <utility>

#include "core/views/counts.h"
#include "core/views/folder_tree.h"
#include "core/views/media_list.h"
#include "core/views/people.h"
#include "core/views/view.h"

namespace mirelda {

Result<Snapshot> build_snapshot(const platform::AppHandle& app, std::string_view key) {
    return build_snapshot(app_state(app), key);
}

Result<Snapshot> build_snapshot(AppState& state, std::string_view key) {
    View view = TRY(parse_view_key(key));
    AppConfig config = state.settings.copy();
    std::filesystem::path root(config.libraryPath);

    Snapshot snapshot;
    {
        auto db = state.catalog.lock();
        snapshot.media = TRY(list_view_media(*db, view));
        FolderCounts counts = TRY(folder_counts(*db));
        walk_folder_tree(root, "", 0, counts, snapshot.folders);
        snapshot.counts = TRY(count_media(*db));
        snapshot.people = TRY(list_people(root, *db));
        snapshot.view = view_key(view);
        snapshot.facesDone = state.facesDone.load();
        snapshot.facesTotal = state.facesTotal.load();
        snapshot.facesRunning = state.facesRunning.load();
    }
    snapshot.facesMode = std::move(config.faces);
    snapshot.askEmptyFolder = config.askEmptyFolder;
    snapshot.backupPath = std::move(config.backupPath);
    snapshot.backupMirror = config.backupMirror;
    snapshot.backupAt = std::move(config.backupAt);
    return snapshot;
}

}  // namespace mirelda
