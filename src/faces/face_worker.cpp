#include "faces/face_worker.h"

#include <fmt/format.h>

#include "core/state.h"
#include "platform/panic.h"
#include "platform/threads.h"

namespace mirelda {

namespace {

// The rounds of analysis come with the face workers; until then the thread ends
// at once, so that facesRunning tells the truth.
void face_thread_body(platform::AppHandle app) {
    app_state(app).facesRunning.store(false);
}

}  // namespace

void start_face_worker(platform::AppHandle app) {
    AppState& state = app_state(app);
    if (state.facesRunning.exchange(true)) return;
    state.facesStop.store(false);
    auto started = platform::spawn_thread(platform::kDefaultStack, [app] { face_thread_body(app); });
    if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
}

}  // namespace mirelda
