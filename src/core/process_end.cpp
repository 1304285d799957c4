/*
 * Ends the process after the event loop, closing the catalogue first when a state is registered
 * and its lock comes within three seconds.
 */
#include "core/process_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/state.h"

namespace mirelda {

namespace {

constexpr std::chrono::milliseconds kCatalogCloseWait{3000};

}  // namespace

void end_process_after_loop(const platform::AppHandle& app, int code) {
    std::shared_ptr<AppState> state = app.state<AppState>();
    if (state) {
        if (auto catalog = state->catalog.try_lock_for(kCatalogCloseWait)) {
            (*catalog)->close();
            // _Exit need not flush C streams, so pending output is written by hand on both paths.
            std::fflush(stdout);
            std::_Exit(code);  // with the lock still held
        }
    }
    std::fflush(stdout);
    std::_Exit(code);
}

}  // namespace mirelda
