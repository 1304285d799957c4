// Removable drives the user can import from.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

// Uses no window and no argument.
void list_removable_command(Invocation& inv) {
    reply_not_available(inv);
}

}  // namespace mirelda
