// Threads of the program: detached, with an explicit stack size and the
// alternate signal stack of the crash handlers, optionally named (the name is
// what a panic report shows; unnamed threads show "?").
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "platform/result.h"

namespace mirelda::platform {

inline constexpr std::size_t kDefaultStack = std::size_t{2} * 1024 * 1024;

// Starts a detached thread; the system's error when it cannot.
Result<void> spawn_thread(std::size_t stack_bytes, std::function<void()> body, std::string name = {});
// Starts a joinable thread and waits for it (the context-creation thread).
Result<void> run_thread_and_wait(std::size_t stack_bytes, std::function<void()> body, std::string name = {});

// A thread started with spawn_thread whose owner waits for its end (a loop
// that its owner stops): waiting returns once the body has returned and what
// it held has been let go.  Ending an AwaitedThread waits too, so that the
// thread never outlives what its body uses.
class AwaitedThread {
  public:
    AwaitedThread() = default;
    static Result<AwaitedThread> spawn(std::size_t stack_bytes, std::function<void()> body,
                                       std::string name = {});
    ~AwaitedThread() { wait(); }
    AwaitedThread(AwaitedThread&& other) noexcept = default;
    AwaitedThread& operator=(AwaitedThread&& other) noexcept;
    AwaitedThread(const AwaitedThread&) = delete;
    AwaitedThread& operator=(const AwaitedThread&) = delete;

    bool running() const { return end_.valid(); }
    // At once when no thread runs (none started, or already waited for).
    void wait();

  private:
    explicit AwaitedThread(std::future<void> end) : end_(std::move(end)) {}
    std::future<void> end_;
};

// Calls `each` for every index below `count`, on up to `threads` threads at
// once (the calling thread among them, which returns once all are done),
// each index once, in no set order.  A thread that cannot be started is a
// broken invariant: the process ends.
void run_on_threads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& each);

void set_current_thread_name(std::string name);
// The name given to the calling thread, or none.
std::optional<std::string> current_thread_name();

// Lowers the calling thread's scheduling priority (below normal).
void lower_current_thread_priority();

// The processors the process may run on (its affinity mask), or none when
// the system does not say.
std::optional<unsigned> available_processors();

}  // namespace mirelda::platform
