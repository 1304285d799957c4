// Panics: broken invariants on any thread.  A panic runs the installed panic
// handler and then ends the process at once; nothing catches it.  An uncaught
// C++ exception is a panic too, once terminate_as_panic() has been called.
// The program's own handler (its log, backtrace and box) lives with the
// start-up log (core/crash_reports.h); this layer only keeps the slot.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/source_place.h"

namespace mirelda {

struct PanicInfo {
    std::optional<std::string> message;  // none when the payload is not a text
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
};

using PanicHandler = std::function<void(const PanicInfo&)>;

[[noreturn]] void panic(std::string message, SourcePlace where = SourcePlace::current());
[[noreturn]] void panic_with(const PanicInfo& info);

// The runtime's default report: "thread '{}' panicked at {}:{}:{}:\n{}" on stderr.
void default_panic_report(const PanicInfo& info);
// Takes the installed handler (the default report when none), leaving none.
PanicHandler take_panic_handler();
void set_panic_handler(PanicHandler handler);

// Makes std::terminate (an exception that nothing caught) a panic.
void terminate_as_panic();

}  // namespace mirelda
