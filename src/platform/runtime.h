// The shared asynchronous runtime: a fixed set of worker threads and a pool of
// blocking threads that grows when every thread is busy (a paused job holds
// its thread; the next job gets a new one).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/threads.h"

namespace mirelda::platform {

class ThreadPool {
  public:
    // `min_threads` stay alive; further threads up to `max_threads` (each
    // with a stack of `stack_bytes`) are started on demand and end after a
    // while without work.
    ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads,
               std::size_t stack_bytes = kDefaultStack);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the job.  Refused, with the job let go unrun, once the pool is
    // stopped, or when no thread runs and none can be started.
    Result<void> submit(std::function<void()> job);
    // Refuses every later job; the queued ones still run.
    void stop();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

class Runtime {
  public:
    Runtime();
    Result<void> spawn(std::function<void()> task) { return workers_.submit(std::move(task)); }
    Result<void> spawn_blocking(std::function<void()> job) { return blocking_.submit(std::move(job)); }

  private:
    ThreadPool workers_;
    ThreadPool blocking_;
};

}  // namespace mirelda::platform
