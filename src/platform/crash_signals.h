// Native crashes on Linux: signal handlers on an alternate stack that report
// the crash with the Windows status code it stands for, then let the signal
// end the process.
#pragma once

#include <cstdint>

namespace mirelda::platform {

// SIGSEGV/SIGBUS -> 0xC0000005, SIGILL -> 0xC000001D, SIGABRT -> 0xC0000409,
// SIGFPE -> 0xC0000094.  The handler must be async-signal-safe.
using CrashHandler = void (*)(std::uint32_t code, std::uintptr_t address);

// Installs (or re-installs) the handler; the handlers installed before are dropped.
void install_crash_signal_handlers(CrashHandler handler);
// Gives the calling thread an alternate signal stack (each thread needs its own).
void install_alt_stack_for_thread();

// Ends the process at once, without clean-up and without the crash handler,
// as the system's fail-fast service does (the process dies by SIGABRT).
[[noreturn]] void fail_fast();

}  // namespace mirelda::platform
