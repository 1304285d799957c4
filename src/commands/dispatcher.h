// The one command handler registered with the window layer: selects one of
// the 47 commands by its name and runs it in the call or as a task.
#pragma once

#include <string_view>

#include "commands/command_table.h"
#include "platform/window.h"

namespace mirelda {

// The command of that exact name, or none.  Looks only at the name's bytes:
// one branch on the length, then fixed-width comparisons.
const CommandEntry* match_command(std::string_view name) noexcept;

// True when the name is a command: the call is then answered exactly once,
// by the command itself (in the call) or later by its task.  False, with no
// reply, for any other name.
bool dispatch_command(platform::Invocation& inv);

}  // namespace mirelda
