/*
 * A queue under one mutex: post() and quit() wake run(), which tests the queue before quit_ and so
 * empties it before returning.
 */
#include "platform/main_loop.h"

namespace mirelda::platform {

void MainLoop::post(std::function<void()> fn) {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
}

int MainLoop::run() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [&] { return !queue_.empty() || quit_; });
        if (queue_.empty()) return code_;
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked so that fn may itself post or quit.
        lock.unlock();
        fn();
        lock.lock();
    }
}

void MainLoop::quit(int code) {
    std::lock_guard lock(m_);
    if (!quit_) {
        quit_ = true;
        code_ = code;
    }
    cv_.notify_all();
}

}  // namespace mirelda::platform
