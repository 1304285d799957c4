#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/crash_signals.h"

namespace mirelda::platform {

namespace {

thread_local std::optional<std::string> t_name;

struct Start {
    std::function<void()> body;
    std::string name;
};

void* trampoline(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    install_alt_stack_for_thread();
    if (!start->name.empty()) set_current_thread_name(start->name);
    start->body();
    return nullptr;
}

std::optional<std::string> start(std::size_t stack, std::function<void()> body, std::string name,
                                 bool detached, pthread_t& out) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* s = new Start{std::move(body), std::move(name)};
    int rc = pthread_create(&out, &attr, trampoline, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return std::string(std::strerror(rc));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> spawn_thread(std::size_t stack_bytes, std::function<void()> body,
                                        std::string name) {
    pthread_t t;
    return start(stack_bytes, std::move(body), std::move(name), true, t);
}

std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, std::function<void()> body,
                                               std::string name) {
    pthread_t t;
    if (auto err = start(stack_bytes, std::move(body), std::move(name), false, t)) return err;
    pthread_join(t, nullptr);
    return std::nullopt;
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
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

}  // namespace mirelda::platform
