// SIGTERM and SIGINT (Ctrl+C in the terminal of the browser mode) as a request
// to end the event loop, the way closing the window ends it, instead of
// ending the process on the spot.  The crash signals stay with crash_signals.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace mirelda::platform {

// While it lives, the first SIGTERM or SIGINT calls `on_stop` once, on a
// thread of its own (never inside the signal handler), and gives both signals
// back their default action, so that a second one ends the process at once
// should the orderly end hang.  When it ends, the dispositions it found are
// put back once no other watch is left.  Several may live at once; a signal
// reaches each of them.
class StopSignalWatch {
  public:
    explicit StopSignalWatch(std::function<void()> on_stop);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  private:
    std::size_t slot_ = 0;
    std::thread watcher_;
};

}  // namespace mirelda::platform
