// Opening an address with the program the user chose for its kind (the web
// browser, the mail program, the telephone program), through GIO.
#pragma once

#include <string>

#include "platform/result.h"

namespace mirelda::platform {

// Starts the default program for `uri`'s scheme with that address; GIO's
// error when there is none or it could not be started.  Returns once the
// program is started, which may wait on the session bus: never call it on the
// main thread.
Result<void> open_with_default_program(const std::string& uri);

}  // namespace mirelda::platform
