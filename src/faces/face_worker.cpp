#include "faces/face_worker.h"

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "core/files/layout.h"
#include "core/kill_point.h"
#include "core/state.h"
#include "core/tasks.h"
#include "faces/face_store.h"
#include "faces/face_thread.h"
#include "platform/panic.h"
#include "platform/threads.h"

namespace mirelda {

namespace {

enum class StoreOutcome { Stored, Failed, Stale };

// Under the catalogue lock: a full rescan bumps the epoch under the same
// lock before it deletes every face and person, so a store that still sees
// the round's epoch comes before the deletion, and one that does not would
// bring back faces of the analysis thrown away (and persons named by the
// old references).  A stale photo stays pending for the next round and is
// not counted.
StoreOutcome store_faces(AppState& state, const std::filesystem::path& root, const FaceJob& job,
                         const std::vector<AnalysedFace>& faces, FaceRound& round, const FaceScanHooks& hooks,
                         std::uint32_t& done) {
    // The face images are encoded and flushed before the lock is taken, so
    // the other workers wait only for the rows; declared before the lock so
    // that the files of refused faces are removed after it is released.
    PreparedFaceImages images = prepare_face_images(root, faces);
    kill_point("faces:prepared");
    auto db = state.catalog.lock();
    if (state.facesEpoch.load() != round.epoch) return StoreOutcome::Stale;
    Result<void> stored = store_photo_faces(*db, root, job.media_id, faces, images, round.references,
                                            round.rejections, *hooks.recogniser);
    kill_point("faces:stored");
    // Counted before the lock goes, so that a rescan's reset of the count
    // never falls between a store and its count.
    done = state.facesDone.fetch_add(1) + 1;
    if (!stored.ok()) {
        report_face_problem(error_text(stored.error()));
        return StoreOutcome::Failed;
    }
    round.stored.fetch_add(1);
    return StoreOutcome::Stored;
}

void publish_progress(const platform::AppHandle& app, AppState& state, std::uint32_t done) {
    const std::uint32_t total = state.facesTotal.load();
    TaskInfo task;
    task.id = "faces";
    task.label = "Analyse des visages";
    task.done = done;
    task.total = total;
    task.ratio = total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    task.paused = state.facesPaused.load();
    publish_task(app, task);
    emit_faces_progress(app, done, true, state.facesTotal.load());
}

}  // namespace

void face_worker(const platform::AppHandle& app, const AppConfig& settings, FaceRound& round,
                 const FaceScanHooks& hooks) {
    platform::lower_current_thread_priority();
    AppState& state = app_state(app);
    Result<std::unique_ptr<PhotoAnalyser>> opened = hooks.open_analyser();
    if (!opened.ok()) {
        report_face_problem(error_text(opened.error()));
        return;
    }
    std::unique_ptr<PhotoAnalyser> analyser = std::move(opened).release_value();
    if (state.facesStop.load()) return;
    const std::filesystem::path root(settings.libraryPath);

    for (;;) {
        while (state.facesPaused.load()) {
            if (state.facesStop.load()) return;
            hooks.wait(hooks.pause_step);
        }
        if (state.facesStop.load()) return;
        // A photo analysed for a stale round would only be thrown away.
        if (state.facesEpoch.load() != round.epoch) return;
        std::optional<FaceJob> job = round.queue.take();
        if (!job) return;

        std::vector<AnalysedFace> faces;
        // A refused path is stored as a photo without faces, as an unreadable file is.
        if (Result<std::filesystem::path> file = safe_join(root, job->rel_path); file.ok())
            faces = analyser->analyse(file.value());

        std::uint32_t done = 0;
        if (store_faces(state, root, *job, faces, round, hooks, done) == StoreOutcome::Stale) return;
        if (done % kGroupingEvery == 0) group_if_idle(app, settings, hooks);
        publish_progress(app, state, done);
        if (state.facesStop.load()) return;
    }
}

// By value: the worker's shares of the round and the hooks end with it,
// before its thread is seen to have ended.
void face_worker_entry(FaceWorkerCaptures captures) {  // NOLINT(performance-unnecessary-value-param)
    face_worker(captures.app, captures.settings, *captures.round, *captures.hooks);
}

void start_face_worker(const platform::AppHandle& app) {
    start_face_worker(app, std::make_shared<const FaceScanHooks>());
}

void start_face_worker(const platform::AppHandle& app, const std::shared_ptr<const FaceScanHooks>& hooks) {
    AppState& state = app_state(app);
    // Before the claim, so that a running thread that ends after a claim
    // refused here still sees the request.
    state.facesRequested.store(true);
    if (state.facesRunning.exchange(true)) return;
    state.facesStop.store(false);
    auto started =
        platform::spawn_thread(platform::kDefaultStack, [app, hooks] { face_thread_main(app, hooks); });
    if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
}

}  // namespace mirelda
