// The view command: the Snapshot of the view on screen, built on the blocking pool.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void snapshot_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    // Waits for the view builder.
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

}  // namespace mirelda
