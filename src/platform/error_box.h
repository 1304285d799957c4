// The error box.  It is shown by a helper process (the program itself run with
// --error-box), so that it is safe from any thread and even from a crash
// handler; without a display the text goes to the standard error stream and
// nothing blocks.
#pragma once

namespace mirelda::platform {

// Reads the display setting once, so that the signal-safe path need not.
void prepare_error_box();
// Shows the box and waits until it is closed.  Async-signal-safe.
void show_error_box_blocking(const char* caption, const char* text);

// The body of the helper process: shows one GTK message box; returns the exit code.
int run_error_box_helper(const char* caption, const char* text);

}  // namespace mirelda::platform
