// The program's reports of panics and native crashes: the panic hook and the
// native crash filter, which write to the start-up log and show the error box
// (startup_log.h).  The panic slot itself is the platform layer's (panic.h).
#pragma once

#include <cstdint>

#include "platform/panic.h"

namespace mirelda {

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
