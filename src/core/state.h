// AppState: the running program's one shared state, reached through the
// window layer's state registry.  Lock order: settings, then catalogue, then
// task list; nothing takes them in another order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/config.h"
#include "core/db/connection.h"
#include "core/locked.h"
#include "core/once_signal.h"
#include "core/tasks.h"
#include "platform/window.h"

namespace mirelda {

struct AppState {
    AppState(AppConfig config, db::Connection catalog)
        : settings(std::move(config)), catalog(std::move(catalog)) {}

    Locked<TaskList> tasks;
    Locked<AppConfig> settings;
    Locked<db::Connection> catalog;
    std::atomic<std::uint32_t> facesDone{0};
    std::atomic<std::uint32_t> facesTotal{0};
    std::atomic<bool> facesRunning{false};
    std::atomic<bool> facesPaused{false};
    std::atomic<bool> facesStop{false};
    // Set by every start_face_worker before it claims facesRunning: a request
    // that finds a thread running is left to it, and the thread, which clears
    // this before each look for waiting photos, scans again when it finds it
    // set as it ends.
    std::atomic<bool> facesRequested{false};
    std::atomic<bool> mergeRunning{false};
    std::atomic<std::uint64_t> facesEpoch{
        0};  // bumped by a full rescan; stores of an older round are dropped
    std::atomic<bool> importRunning{false};
    // A backup runs: a second one is refused (two runs would write the same
    // part files in one backup folder).
    std::atomic<bool> backupRunning{false};
    // The library was opened on a disk without room; the next start-up
    // record tells the user and clears it.
    std::atomic<bool> diskFull{false};
    // The first Snapshot (the bootstrap's or a view's) has been built and its
    // reply handed over: the start's thumbnail backfill waits for it.
    OnceSignal firstSnapshotAnswered;
};

// The registered AppState; a caller that runs before registration is a bug.
AppState& app_state(const platform::AppHandle& app);

}  // namespace mirelda
