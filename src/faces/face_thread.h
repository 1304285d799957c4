// The face analysis thread: the runtime loaded once per process, videos
// marked done, a grouping pass, then rounds of the pending photos handed to
// a pool of workers (face_worker.h) until none is left, the analysis is
// stopped or a round gets nowhere, and a last grouping pass.
#pragma once

#include <memory>
#include <vector>

#include "core/db/connection.h"
#include "faces/face_round.h"
#include "faces/face_scan_hooks.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// The thread's body: the scan, its error as "visages: {}" on the standard
// error stream, then facesRunning cleared, another scan when a request came
// after the last look for waiting photos (and the analysis was not stopped),
// and at the end the task faces removed and faces-progress sent with
// running false.
void face_thread_main(const platform::AppHandle& app, const std::shared_ptr<const FaceScanHooks>& hooks);

Result<void> run_face_scan(const platform::AppHandle& app, const std::shared_ptr<const FaceScanHooks>& hooks);

// The live photos not analysed yet, in ascending id.
Result<std::vector<FaceJob>> read_pending_photos(db::Connection& db);

}  // namespace mirelda
