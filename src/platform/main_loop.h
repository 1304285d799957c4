// The main loop of the backends that have no toolkit loop of their own:
// functions posted from any thread run one after the other on the thread that
// runs the loop, until it is told to end.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace mirelda::platform {

class MainLoop {
  public:
    void post(std::function<void()> fn);
    // Runs what is posted until quit(); what was posted before the quit still
    // runs.  Returns the code of the first quit.
    int run();
    void quit(int code);

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
    int code_ = 0;
};

}  // namespace mirelda::platform
