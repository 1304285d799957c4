/*
 * Starts pthreads whose entry point sets up the alternate signal stack and the name before it runs
 * the body. The detached, joined and awaited forms all go through one start function.
 * AwaitedThread adds a promise that is fulfilled after the body, and run_on_threads shares out
 * indices through an atomic counter and counts its helpers down to know when they are done.
 */
#include "platform/threads.h"

#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/crash_signals.h"
#include "platform/panic.h"

namespace mirelda::platform {

namespace {

thread_local std::optional<std::string> t_name;

struct Start {
    std::function<void()> body;
    std::string name;
};

void* trampoline(void* arg) {
    // Takes over the Start that start() lets go of, so the body and name are freed when the thread
    // ends.
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    install_alt_stack_for_thread();
    if (!start->name.empty()) set_current_thread_name(start->name);
    start->body();
    return nullptr;
}

Result<void> start(std::size_t stack, std::function<void()> body, std::string name, bool detached,
                   pthread_t& out) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return AppError::io_errno(rc);
    // The pthread calls return their error instead of setting errno; rc keeps the first one, and
    // the steps after it are skipped except the cleanup.
    int rc = pthread_attr_setstacksize(&attr, stack);
    if (rc == 0 && detached) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    std::unique_ptr<Start> s(new Start{std::move(body), std::move(name)});
    if (rc == 0) rc = pthread_create(&out, &attr, trampoline, s.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return AppError::io_errno(rc);
    (void)s.release();  // the thread owns it now
    return ok();
}

}  // namespace

Result<void> spawn_thread(std::size_t stack_bytes, std::function<void()> body, std::string name) {
    pthread_t t;
    return start(stack_bytes, std::move(body), std::move(name), true, t);
}

Result<void> run_thread_and_wait(std::size_t stack_bytes, std::function<void()> body, std::string name) {
    pthread_t t;
    TRY(start(stack_bytes, std::move(body), std::move(name), false, t));
    pthread_join(t, nullptr);
    return ok();
}

Result<AwaitedThread> AwaitedThread::spawn(std::size_t stack_bytes, std::function<void()> body,
                                           std::string name) {
    // Shared because std::function needs a callable that can be copied, and a promise can only be
    // moved.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    TRY(spawn_thread(
        stack_bytes,
        [ended, body = std::move(body)]() mutable {
            body();
            body = nullptr;  // what the body held goes before the end is told
            ended->set_value();
        },
        std::move(name)));
    return AwaitedThread(std::move(end));
}

AwaitedThread& AwaitedThread::operator=(AwaitedThread&& other) noexcept {
    if (this != &other) {
        // The thread already held must end first: dropping a promise's future does not wait for
        // it.
        wait();
        end_ = std::move(other.end_);
    }
    return *this;
}

void AwaitedThread::wait() {
    // get() leaves the future invalid, so a second wait returns at once. Until then running()
    // stays true, even if the body has already returned.
    if (end_.valid()) end_.get();
}

void run_on_threads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& each) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to one thread; the counter runs past count by one for each
        // thread that finds nothing left.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) each(i);
    };
    const std::size_t parallel = std::min<std::size_t>(std::max(threads, 1u), count);
    // The caller works too, so it is not counted: 3 indices on 8 threads give parallel 3 and 2
    // helpers. A count of 0 gives no helpers instead of wrapping below zero.
    const std::size_t helpers = parallel > 0 ? parallel - 1 : 0;
    std::mutex m;
    std::condition_variable cv;
    std::size_t running = helpers;
    for (std::size_t t = 0; t < helpers; ++t) {
        auto started = spawn_thread(kDefaultStack, [&] {
            work();
            // Notifying under the lock keeps the caller from returning, and so destroying cv on
            // its stack, while notify_all still uses it.
            std::lock_guard lock(m);
            if (--running == 0) cv.notify_all();
        });
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
    }
    work();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return running == 0; });
}

void set_current_thread_name(std::string name) {
    // The kernel keeps at most 15 bytes; our own copy keeps the whole name.
    // The main thread's kernel name is the process name: leave it alone.
    if (syscall(SYS_gettid) != getpid()) {
        std::string kernel = name.substr(0, 15);
        pthread_setname_np(pthread_self(), kernel.c_str());
    }
    t_name = std::move(name);
}

std::optional<std::string> current_thread_name() {
    return t_name;
}

void lower_current_thread_priority() {
    // On Linux the nice value belongs to the thread, so passing the thread id leaves the process's
    // other threads as they are.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

std::optional<unsigned> available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

}  // namespace mirelda::platform
