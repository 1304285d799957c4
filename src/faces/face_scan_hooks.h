// The outside things a face scan leans on, gathered so that a test can put
// stand-ins in their place: the runtime's loading, each worker's analyser,
// the grouping pass, the waits, the number of workers and the recogniser
// whose thresholds the storing uses.  The defaults are the program's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/config.h"
#include "faces/face_models.h"
#include "faces/onnx_runtime.h"
#include "faces/photo_analyser.h"
#include "platform/result.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace mirelda {

inline constexpr std::chrono::milliseconds kFacesSettleWait{1500};
inline constexpr std::chrono::milliseconds kFacesPauseStep{200};
inline constexpr std::uint32_t kGroupingEvery = 250;

// max(processors − 2, 1), leaving two to the rest of the system; 1 when the
// number is not known.
unsigned face_worker_count(std::optional<unsigned> processors);

// The grouping pass of the program: group_faces with the person covers.
Result<void> run_grouping_pass(const platform::AppHandle& app, const AppConfig& settings);

struct FaceScanHooks {
    std::function<Result<void>()> load_runtime = &load_onnx_runtime;
    // Called by each worker at its start, once per round.
    std::function<Result<std::unique_ptr<PhotoAnalyser>>()> open_analyser = &open_model_analyser;
    // Run by whoever holds mergeRunning.
    std::function<Result<void>(platform::AppHandle, const AppConfig&)> group = &run_grouping_pass;
    std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
    std::chrono::milliseconds settle = kFacesSettleWait;
    std::chrono::milliseconds pause_step = kFacesPauseStep;
    std::function<unsigned()> workers = [] { return face_worker_count(platform::available_processors()); };
    const Recogniser* recogniser = &built_in_recogniser();
};

// Runs the grouping pass unless one is running (mergeRunning), discarding
// its error: grouping is a refinement the analysis does not depend on.
void group_if_idle(const platform::AppHandle& app, const AppConfig& settings, const FaceScanHooks& hooks);

}  // namespace mirelda
