#include "faces/faces_mode.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/config.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "core/tasks.h"
#include "faces/face_rows.h"
#include "faces/face_worker.h"

namespace mirelda {

namespace {

// Removes every entry of the faces folder that is not a folder; entries that
// cannot be read or removed, and a folder that cannot be listed, are passed
// over: a leftover image is written over by a later face or cover of its id.
void empty_faces_folder(const std::filesystem::path& library_root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(faces_dir(library_root), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() == fs::file_type::directory || entry_ec) continue;
        fs::remove(it->path(), entry_ec);
    }
}

Result<void> clear_and_requeue(AppState& state, const std::filesystem::path& library_root, bool keep) {
    auto db = state.catalog.lock();
    if (!keep) {
        // Under the catalogue lock and before the deletions, so that a worker
        // of a round begun earlier sees the change when it comes to store.
        state.facesEpoch.fetch_add(1);
        TRY(delete_all_faces_and_persons(*db));
        empty_faces_folder(library_root);
    }
    TRY(db->execute("UPDATE media SET face_done = 0 WHERE kind = 'photo' AND trashed_at IS NULL"));
    return {};
}

}  // namespace

Result<void> set_faces_mode(const platform::AppHandle& app, std::string_view mode) {
    if (mode != "on" && mode != "pause" && mode != "off") return AppError::message("Mode inconnu.");
    AppState& state = app_state(app);
    {
        auto settings = state.settings.lock();
        settings->faces = std::string(mode);
        TRY(save_config(*settings));
    }
    if (mode == "on") {
        state.facesPaused.exchange(false);
        state.facesStop.exchange(false);
        start_face_worker(app);
    } else if (mode == "pause") {
        state.facesPaused.exchange(true);
        state.facesStop.exchange(false);
        set_task_paused(app, "faces", true);
    } else {
        state.facesStop.exchange(true);
        state.facesPaused.exchange(false);
        end_task(app, "faces");
    }
    return {};
}

Result<void> rescan_faces(const platform::AppHandle& app, bool keep) {
    AppState& state = app_state(app);
    const std::filesystem::path root(state.settings.copy().libraryPath);
    TRY(clear_and_requeue(state, root, keep));
    state.facesDone.exchange(0);
    state.facesStop.exchange(false);
    state.facesPaused.exchange(false);
    start_face_worker(app);
    return {};
}

}  // namespace mirelda
