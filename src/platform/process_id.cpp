/*
 * Asks the system at each call, so a forked child gets its own id.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace mirelda::platform {

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace mirelda::platform
