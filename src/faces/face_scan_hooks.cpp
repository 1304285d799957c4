#include "faces/face_scan_hooks.h"

#include "core/state.h"
#include "faces/grouping.h"

namespace mirelda {

unsigned face_worker_count(std::optional<unsigned> processors) {
    if (!processors || *processors <= 2) return 1;
    return *processors - 2;
}

Result<void> run_grouping_pass(const platform::AppHandle& app, const AppConfig& settings) {
    return group_faces(app_state(app), settings, app, CoverHooks{});
}

void group_if_idle(const platform::AppHandle& app, const AppConfig& settings, const FaceScanHooks& hooks) {
    AppState& state = app_state(app);
    if (state.mergeRunning.exchange(true)) return;
    // A failed pass leaves the persons as they were; the next one tries again.
    (void)hooks.group(app, settings);
    state.mergeRunning.store(false);
}

}  // namespace mirelda
