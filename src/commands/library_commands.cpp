// Switching the library to another folder.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void set_library_path_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto path = read_text(inv, "path");
    if (!path) return;
    reply_not_available(inv);
}

}  // namespace mirelda
