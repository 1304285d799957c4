// Thumbnails the interface asks for.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void ensure_thumbs_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void request_thumbs_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    reply_not_available(inv);
}

void prewarm_thumbs_command(Invocation& inv) {
    if (!take_window(inv)) return;
    reply_not_available(inv);
}

}  // namespace mirelda
