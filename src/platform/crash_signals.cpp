/*
 * Turns fatal signals into a call of one process-wide handler, then lets the signal kill the
 * process as usual. install_crash_signal_handlers stores the handler before it registers
 * on_signal, so a crash in between already finds it. on_signal runs on the thread's alternate
 * stack where there is one, which lets it report even a stack overflow. fail_fast bypasses the
 * handler by restoring the default action first.
 */
#include "platform/crash_signals.h"

#include <signal.h>
#include <stdlib.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

namespace mirelda::platform {

namespace {

std::atomic<CrashHandler> g_handler{nullptr};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE};
constexpr std::size_t kAltStackBytes = std::size_t{64} * 1024;

std::uint32_t code_for(int sig) {
    switch (sig) {
        case SIGSEGV:
        case SIGBUS:
            return 0xC0000005u;
        case SIGILL:
            return 0xC000001Du;
        case SIGABRT:
            return 0xC0000409u;
        case SIGFPE:
            return 0xC0000094u;
        default:
            return 0;
    }
}

void on_signal(int sig, siginfo_t*, void* context) {
    std::uintptr_t address = 0;
    if (context != nullptr) {
        auto* uc = static_cast<ucontext_t*>(context);
        // The instruction pointer at the time of the signal; the address stays 0 without a
        // context.
        address = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    }
    if (CrashHandler h = g_handler.load()) h(code_for(sig), address);
    // Re-raise with the default action: the signal is blocked until we return,
    // then it ends the process with its usual status.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

}  // namespace

void install_alt_stack_for_thread() {
    stack_t current{};
    // A thread that already has an alternate stack keeps it, so repeated installs allocate nothing
    // more.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t st{};
    st.ss_sp = malloc(kAltStackBytes);  // lives as long as the thread; never freed on purpose
    if (st.ss_sp == nullptr) return;
    st.ss_size = kAltStackBytes;
    sigaltstack(&st, nullptr);
}

void install_crash_signal_handlers(CrashHandler handler) {
    g_handler.store(handler);
    install_alt_stack_for_thread();
    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = on_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void fail_fast() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGABRT, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    // A blocked SIGABRT would stay pending and raise would return; _exit is the last resort.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGABRT);
    _exit(134);
}

}  // namespace mirelda::platform
