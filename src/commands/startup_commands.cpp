// The start-up record the interface asks for once it is loaded.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void bootstrap_command(Invocation& inv) {
    if (!take_window(inv)) return;
    // Waits for the start-up record and the view builder.
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

}  // namespace mirelda
