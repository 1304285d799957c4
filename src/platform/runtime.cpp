#include "platform/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/threads.h"

namespace mirelda::platform {

struct ThreadPool::Shared {
    std::string name;
    std::size_t min_threads = 0;
    std::size_t max_threads = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {

void worker_loop(std::shared_ptr<ThreadPool::Shared> s) {
    using namespace std::chrono_literals;
    std::unique_lock lock(s->m);
    for (;;) {
        ++s->idle;
        bool got = s->cv.wait_for(lock, 10s, [&] { return !s->queue.empty() || s->stopping; });
        --s->idle;
        if (!got && s->threads > s->min_threads) break;
        if (s->queue.empty()) {
            if (s->stopping) break;
            continue;
        }
        auto job = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    --s->threads;
}

}  // namespace

ThreadPool::ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads)
    : shared_(std::make_shared<Shared>()) {
    shared_->name = std::move(name);
    shared_->min_threads = min_threads;
    shared_->max_threads = std::max(max_threads, std::max<std::size_t>(min_threads, 1));
}

ThreadPool::~ThreadPool() {
    std::lock_guard lock(shared_->m);
    shared_->stopping = true;
    shared_->cv.notify_all();
}

void ThreadPool::submit(std::function<void()> job) {
    std::unique_lock lock(shared_->m);
    shared_->queue.push_back(std::move(job));
    if (shared_->idle >= shared_->queue.size() || shared_->threads >= shared_->max_threads) {
        shared_->cv.notify_one();
        return;
    }
    ++shared_->threads;
    lock.unlock();
    auto s = shared_;
    if (auto err = spawn_thread(
            kDefaultStack, [s] { worker_loop(s); }, s->name)) {
        lock.lock();
        --shared_->threads;
        // The job stays queued for a running thread; with none, it would never run.
        if (shared_->threads == 0) {
            lock.unlock();
            throw std::runtime_error("unable to start a pool thread: " + *err);
        }
    }
}

Runtime::Runtime()
    : workers_("mirelda-worker", 0, std::max(2u, std::thread::hardware_concurrency())),
      blocking_("mirelda-blocking", 0, 512) {}

}  // namespace mirelda::platform
