// Restarting the program: the running process is replaced by a new run of
// the same executable with the same arguments and environment.
#pragma once

#include "platform/error.h"

namespace mirelda::platform {

// Returns only when the new run could not be started, with the reason.
[[nodiscard]] AppError restart_process();

}  // namespace mirelda::platform
