// A signal given once for the life of its owner, which threads may wait for a
// bounded time: the start's background work waiting for the first view.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mirelda {

class OnceSignal {
  public:
    // Gives the signal; every waiter wakes, and later waits return at once.
    void give() {
        {
            std::lock_guard lock(m_);
            given_ = true;
        }
        cv_.notify_all();
    }

    // Whether the signal was given within `limit`.
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [this] { return given_; });
    }

    bool given() const {
        std::lock_guard lock(m_);
        return given_;
    }

  private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool given_ = false;
};

}  // namespace mirelda
