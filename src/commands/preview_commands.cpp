// The full-size preview of one media item.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void preview_file_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto id = read_id(inv, "id");
    if (!id) return;
    reply_not_available(inv);
}

}  // namespace mirelda
