// Panics (broken invariants on any thread) and native crashes.  A panic runs
// the installed panic handler and then ends the process at once; nothing
// catches it.  An uncaught C++ exception is a panic too (terminate handler).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace mirelda {

struct PanicInfo {
    std::optional<std::string> message;  // none when the payload is not a text
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
};

using PanicHandler = std::function<void(const PanicInfo&)>;

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());
[[noreturn]] void panic_with(const PanicInfo& info);

// The runtime's default report: "thread '{}' panicked at {}:{}:{}:\n{}" on stderr.
void default_panic_report(const PanicInfo& info);
// Takes the installed handler (the default report when none), leaving none.
PanicHandler take_panic_handler();
void set_panic_handler(PanicHandler handler);

// The program's hook: log, backtrace, error box, then the previous handler.
void panic_hook(const PanicInfo& info, const PanicHandler& previous);
// Installs panic_hook in place of the current handler (kept as its previous
// handler), and makes std::terminate a panic.
void install_panic_hook();

// The native crash filter: logs "PLANTAGE natif ..." and shows the box.
// Async-signal-safe.
void native_crash_filter(std::uint32_t code, std::uintptr_t address);
void install_native_crash_filter();

// The text that follows a Windows status code in crash reports (" (accès ...)").
const char* crash_code_text(std::uint32_t code);

}  // namespace mirelda
