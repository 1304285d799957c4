#include "platform/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/threads.h"

namespace mirelda::platform {

struct ThreadPool::Shared {
    std::string name;
    std::size_t min_threads = 0;
    std::size_t max_threads = 0;
    std::size_t stack_bytes = kDefaultStack;
    std::mutex m;
    std::condition_variable cv;
    struct Job {
        std::uint64_t id = 0;
        std::function<void()> run;
    };
    std::deque<Job> queue;
    std::uint64_t next_id = 0;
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
        auto job = std::move(s->queue.front().run);
        s->queue.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job held goes outside the lock too
        lock.lock();
    }
    --s->threads;
}

}  // namespace

ThreadPool::ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads,
                       std::size_t stack_bytes)
    : shared_(std::make_shared<Shared>()) {
    shared_->name = std::move(name);
    shared_->stack_bytes = stack_bytes;
    shared_->min_threads = min_threads;
    shared_->max_threads = std::max(max_threads, std::max<std::size_t>(min_threads, 1));
}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::stop() {
    std::lock_guard lock(shared_->m);
    shared_->stopping = true;
    shared_->cv.notify_all();
}

Result<void> ThreadPool::submit(std::function<void()> job) {
    std::unique_lock lock(shared_->m);
    if (shared_->stopping) return AppError::message("the pool is stopped");
    const std::uint64_t id = shared_->next_id++;
    shared_->queue.push_back({id, std::move(job)});
    if (shared_->idle >= shared_->queue.size() || shared_->threads >= shared_->max_threads) {
        shared_->cv.notify_one();
        return ok();
    }
    ++shared_->threads;
    lock.unlock();
    auto s = shared_;
    auto started = spawn_thread(
        s->stack_bytes, [s] { worker_loop(s); }, s->name);
    if (started.ok()) return ok();
    lock.lock();
    --shared_->threads;
    // A running thread takes the job in its turn.
    if (shared_->threads > 0) return ok();
    // With none, it would never run: it is taken back and let go outside the
    // lock, where what it holds may run code of its own.  Jobs that others
    // queued meanwhile wait for the next thread that starts.
    auto mine = std::find_if(shared_->queue.begin(), shared_->queue.end(),
                             [id](const Shared::Job& j) { return j.id == id; });
    if (mine == shared_->queue.end()) return ok();  // a thread that has ended since took it
    std::function<void()> refused = std::move(mine->run);
    shared_->queue.erase(mine);
    lock.unlock();
    refused = nullptr;
    return AppError::message("unable to start a pool thread: " + error_text(started.error()));
}

Runtime::Runtime()
    : workers_("mirelda-worker", 0, std::max(2u, std::thread::hardware_concurrency())),
      blocking_("mirelda-blocking", 0, 512) {}

}  // namespace mirelda::platform
