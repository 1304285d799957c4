// The end of the process once the event loop has ended (the window closed, a
// stop signal, an exit asked for through the window layer).
#pragma once

#include "platform/window.h"

namespace mirelda {

// Closes the catalogue, so that SQLite checkpoints its write-ahead log into
// the database and removes it, then ends the process with `code` at once (no
// exit handlers, no destructors).  The catalogue lock is taken for the close
// and kept until the end, so no other thread finds the connection closed.  A
// job that keeps the lock longer than a few seconds (a paused import) is not
// waited for: the log then stays beside the database, which reads it back at
// the next opening.
[[noreturn]] void end_process_after_loop(const platform::AppHandle& app, int code);

}  // namespace mirelda
