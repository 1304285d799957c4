// Opening an address with the program the user chose for its kind (the web
// browser, the mail program, the telephone program), through GIO.
#pragma once

#include <optional>
#include <string>

namespace mirelda::platform {

// Starts the default program for `uri`'s scheme with that address; the error
// text when there is none or it could not be started.  Returns once the
// program is started, which may wait on the session bus: never call it on the
// main thread.
std::optional<std::string> open_with_default_program(const std::string& uri);

}  // namespace mirelda::platform
