// SIGTERM and SIGINT (Ctrl+C in the terminal of the browser mode) as a request
// to end the event loop, the way closing the window ends it, instead of
// ending the process on the spot.  The crash signals stay with crash_signals.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/result.h"
#include "platform/threads.h"

namespace mirelda::platform {

// While it lives, the first SIGTERM or SIGINT calls `on_stop` once, on a
// thread of its own (never inside the signal handler), and gives both signals
// back their default action, so that a second one ends the process at once
// should the orderly end hang.  When it ends, the dispositions it found are
// put back once no other watch is left.  Several (up to eight) may live at
// once; a signal reaches each of them.
class StopSignalWatch {
  public:
    // The watch, or why there is none (no slot left, no pipe, no thread); the
    // signals then keep the action they have.
    static Result<std::unique_ptr<StopSignalWatch>> start(std::function<void()> on_stop);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  private:
    explicit StopSignalWatch(std::size_t slot) : slot_(slot) {}
    std::size_t slot_ = 0;
    AwaitedThread watcher_;
};

}  // namespace mirelda::platform
