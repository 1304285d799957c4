// The shared asynchronous runtime: a fixed set of worker threads and a pool of
// blocking threads that grows when every thread is busy (a paused job holds
// its thread; the next job gets a new one).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace mirelda::platform {

class ThreadPool {
  public:
    // `min_threads` stay alive; further threads up to `max_threads` are started
    // on demand and end after a while without work.
    ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

class Runtime {
  public:
    Runtime();
    void spawn(std::function<void()> task) { workers_.submit(std::move(task)); }
    void spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }

  private:
    ThreadPool workers_;
    ThreadPool blocking_;
};

}  // namespace mirelda::platform
