// The face analysis as the rest of the program starts it (start_face_worker:
// one analysis thread at most, face_thread.h), and one worker of a round:
// its own analyser, photos taken from the round's queue one at a time,
// stored under the catalogue lock, counted and reported.
#pragma once

#include <memory>

#include "core/config.h"
#include "faces/face_round.h"
#include "faces/face_scan_hooks.h"
#include "platform/window.h"

namespace mirelda {

// Starts the face analysis thread unless one runs, in which case that
// thread looks for waiting photos once more before it ends; returns at once.
void start_face_worker(const platform::AppHandle& app);
// The same with stand-ins for the runtime, the analysers, the grouping pass
// or the waits.
void start_face_worker(const platform::AppHandle& app, const std::shared_ptr<const FaceScanHooks>& hooks);

// One worker's body: ends when the queue is empty, the analysis is stopped,
// its analyser cannot be opened, or a full rescan has made the round stale.
// Reports only to the standard error stream, the task list and the event.
void face_worker(const platform::AppHandle& app, const AppConfig& settings, FaceRound& round,
                 const FaceScanHooks& hooks);

// What a worker thread is handed: its own copy of the settings and shares of
// the round and the hooks.
struct FaceWorkerCaptures {
    platform::AppHandle app;
    AppConfig settings;
    std::shared_ptr<FaceRound> round;
    std::shared_ptr<const FaceScanHooks> hooks;
};
void face_worker_entry(FaceWorkerCaptures captures);

}  // namespace mirelda
