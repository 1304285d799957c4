// The one command handler: selects a command by its name.
#pragma once

#include "platform/window.h"

namespace mirelda {

bool dispatch_command(platform::Invocation& inv);

}  // namespace mirelda
