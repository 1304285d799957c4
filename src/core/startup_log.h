// The start-up log (demarrage.log and the previous run's demarrage-precedent.log)
// and the one error box of a process.  Only start-up steps, fatal start-up
// errors, panics and native crashes are written here.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelda {

// The process-wide flags of the crash reports; set once, never cleared.
inline std::atomic<bool> error_box_shown{false};
inline std::atomic<bool> fatal_error_started{false};

std::filesystem::path startup_log_dir();
std::filesystem::path startup_log_path();
void rotate_startup_log();
// Appends "<local time> <text>\n"; never reports a failure.
void log_line(std::string_view text);
// Appends a line written before main: no timestamp.
void log_raw_line(std::string_view text);
// Shows the process's one error box and waits until it is closed; later calls
// return at once.
void show_error_box(std::string_view text);

// Precomputes what the signal-safe writers need (the log path, the UTC offset).
void prepare_signal_safe_log();
// Async-signal-safe form of log_line, for the crash filter.
void signal_safe_log_line(const char* text);
// Async-signal-safe form of show_error_box.
void signal_safe_error_box(const char* text);

}  // namespace mirelda
