/*
 * Gathers what the interface shows of one view: the settings, the counts, the media rows, the
 * folder tree, the people and the progress of the face search. build_snapshot_with does the work
 * and hands the media rows to a sink while the catalogue is locked; the build_snapshot overloads
 * supply a sink that collects them into the snapshot.
 */
#include "core/views/snapshot_builder.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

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
    std::vector<MediaItem> media;
    // The sink runs before build_snapshot_with returns, so capturing `media` by reference is
    // sound. A null `rows` (the Faces view) leaves the list empty.
    Snapshot snapshot = TRY(
        build_snapshot_with(state, key, [&media](db::Statement* rows, std::size_t expected) -> Result<void> {
            if (rows != nullptr) media = TRY(collect_media(*rows, expected));
            return ok();
        }));
    snapshot.media = std::move(media);
    return snapshot;
}

namespace {

// The rows the counts give for the view's list; 0 when they do not say.
std::size_t expected_rows(const View& view, const ViewCounts& counts, const FolderCounts& folders) {
    switch (view.kind) {
        case View::Kind::Library:
            return counts.library;
        case View::Kind::Inbox:
            return counts.inbox;
        case View::Kind::Trash:
            return counts.trash;
        case View::Kind::Folder: {
            auto found = folders.find(view.folder);
            // The folder counts have no entry for a folder without media, so a missing one gives
            // 0, which collect_media takes as not known.
            return found == folders.end() ? 0 : found->second;
        }
        case View::Kind::Faces:
        case View::Kind::Person:
            break;
    }
    return 0;
}

}  // namespace

// Leaves snapshot.media empty: the rows go only to the sink, and an error from it ends the build.
Result<Snapshot> build_snapshot_with(AppState& state, std::string_view key, const MediaRowsSink& media) {
    View view = TRY(parse_view_key(key));
    // One copy taken up front, so that all the settings in the snapshot come from the same moment.
    AppConfig config = state.settings.copy();
    std::filesystem::path root(config.libraryPath);

    Snapshot snapshot;
    {
        // Held to the end of the block, since the statements below, the sink's stepping included,
        // use this connection.
        auto db = state.catalog.lock();
        snapshot.counts = TRY(count_media(*db));
        FolderCounts counts = TRY(folder_counts(*db));
        std::optional<db::Statement> rows = TRY(view_media_rows(*db, view));
        // Needs both counts from above, as they give the sink the list's expected size: with 12
        // media in the trash, the Trash view passes 12.
        TRY(media(rows ? &*rows : nullptr, expected_rows(view, snapshot.counts, counts)));
        walk_folder_tree(root, "", 0, counts, snapshot.folders);
        snapshot.people = TRY(list_people(root, *db));
        snapshot.view = view_key(view);
        snapshot.facesDone = state.facesDone.load();
        snapshot.facesTotal = state.facesTotal.load();
        snapshot.facesRunning = state.facesRunning.load();
    }
    // The texts can be moved out because `config` is this function's own copy and is not read
    // again.
    snapshot.facesMode = std::move(config.faces);
    snapshot.askEmptyFolder = config.askEmptyFolder;
    snapshot.backupPath = std::move(config.backupPath);
    snapshot.backupMirror = config.backupMirror;
    snapshot.backupAt = std::move(config.backupAt);
    return snapshot;
}

}  // namespace mirelda
