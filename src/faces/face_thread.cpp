#include "faces/face_thread.h"

#include <fmt/format.h>

#include <memory>

#include "core/state.h"
#include "core/tasks.h"
#include "faces/face_worker.h"
#include "platform/panic.h"
#include "platform/threads.h"

namespace mirelda {

namespace {

// Model runs lean on the stack more than the program's own code does.
constexpr std::size_t kWorkerStack = std::size_t{8} * 1024 * 1024;

enum class RoundEnd { Next, Last };

// Waits while paused; false when the analysis was stopped meanwhile.
bool wait_while_paused(AppState& state, const FaceScanHooks& hooks) {
    while (state.facesPaused.load() && !state.facesStop.load()) hooks.wait(hooks.pause_step);
    return !state.facesStop.load();
}

Result<RoundEnd> run_round(const platform::AppHandle& app,
                           const std::shared_ptr<const FaceScanHooks>& hooks) {
    AppState& state = app_state(app);
    if (!wait_while_paused(state, *hooks)) return RoundEnd::Last;
    const AppConfig settings = state.settings.copy();
    auto round = std::make_shared<FaceRound>();
    std::vector<FaceJob> pending;
    // What was asked before this read is answered by it.
    state.facesRequested.store(false);
    {
        auto db = state.catalog.lock();
        // Read with the pending photos, under the lock a full rescan bumps it under.
        round->epoch = state.facesEpoch.load();
        pending = TRY(read_pending_photos(*db));
    }
    if (pending.empty()) return RoundEnd::Last;
    const std::size_t count = pending.size();
    state.facesTotal.store(state.facesDone.load() + static_cast<std::uint32_t>(count));
    {
        auto db = state.catalog.lock();
        *round->references.lock() = TRY(read_face_references(*db));
    }
    {
        auto db = state.catalog.lock();
        *round->rejections.lock() = TRY(read_global_rejections(*db));
    }
    round->queue.fill(std::move(pending));

    const unsigned workers = std::max(1u, hooks->workers());
    std::vector<platform::AwaitedThread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        FaceWorkerCaptures captures{app, settings, round, hooks};
        auto started = platform::AwaitedThread::spawn(
            kWorkerStack,
            [captures = std::move(captures)]() mutable { face_worker_entry(std::move(captures)); },
            "mirelda-visages");
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
        threads.push_back(std::move(started).release_value());
    }
    for (platform::AwaitedThread& thread : threads) thread.wait();

    if (state.facesStop.load()) return RoundEnd::Last;
    // A full rescan during the round: its photos wait again, for a new round
    // with the new references.
    if (state.facesEpoch.load() != round->epoch) return RoundEnd::Next;
    if (round->stored.load() == 0) {
        // Workers that could not start, or stores that all failed: the same
        // photos again at once would fail the same way, round after round.
        report_face_problem(
            fmt::format("aucune photo n'a pu être analysée ; analyse arrêtée, {} en attente.", count));
        return RoundEnd::Last;
    }
    return RoundEnd::Next;
}

// A request (a rescan, an import, the mode set to "on") that came after the
// scan's last look for waiting photos found facesRunning still set and left
// its photos to this thread: it scans again, as a thread started after its
// end would, unless the analysis was stopped since or a thread started
// meanwhile took the flag.  Read after facesRunning is cleared, so that no
// request falls between.
bool asked_again(AppState& state) {
    if (!state.facesRequested.load() || state.facesStop.load()) return false;
    return !state.facesRunning.exchange(true);
}

}  // namespace

Result<std::vector<FaceJob>> read_pending_photos(db::Connection& db) {
    db::Statement st = TRY(db.prepare_cached(
        "SELECT id, rel_path FROM media WHERE face_done = 0 AND trashed_at IS NULL AND kind = 'photo' "
        "ORDER BY id"));
    return st.all_rows([](const db::Statement& row) -> Result<FaceJob> {
        FaceJob job;
        job.media_id = TRY(row.get<std::int64_t>(0));
        job.rel_path = TRY(row.get<std::string>(1));
        return job;
    });
}

Result<void> run_face_scan(const platform::AppHandle& app,
                           const std::shared_ptr<const FaceScanHooks>& hooks) {
    AppState& state = app_state(app);
    // Cleared here too, not only before each read of the waiting photos: a
    // scan that fails before its rounds would else start again and again.
    state.facesRequested.store(false);
    TRY(hooks->load_runtime());
    {
        auto db = state.catalog.lock();
        TRY(db->execute("UPDATE media SET face_done = 1 WHERE kind != 'photo' AND face_done = 0"));
    }
    hooks->wait(hooks->settle);
    if (state.facesStop.load()) return ok();
    group_if_idle(app, state.settings.copy(), *hooks);
    if (!state.facesStop.load()) {
        while (TRY(run_round(app, hooks)) == RoundEnd::Next) {
        }
    }
    group_if_idle(app, state.settings.copy(), *hooks);
    return ok();
}

void face_thread_main(const platform::AppHandle& app, const std::shared_ptr<const FaceScanHooks>& hooks) {
    AppState& state = app_state(app);
    do {
        if (Result<void> scanned = run_face_scan(app, hooks); !scanned.ok())
            report_face_problem(error_text(scanned.error()));
        state.facesRunning.store(false);
    } while (asked_again(state));
    end_task(app, "faces");
    emit_faces_progress(app, state.facesDone.load(), false, state.facesTotal.load());
}

}  // namespace mirelda
