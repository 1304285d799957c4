#include "core/kill_point.h"

#include <csignal>
#include <optional>
#include <string>

#include "platform/env.h"

namespace mirelda {

void kill_point(std::string_view name) {
    // Read once: the variable is set before the program starts and never changes.
    static const std::optional<std::string> wanted = platform::env_var("MIRELDA_KILL_AT");
    if (wanted && *wanted == name) std::raise(SIGKILL);
}

}  // namespace mirelda
