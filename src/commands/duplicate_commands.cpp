// The duplicates review: listing the groups and applying the user's choices.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void list_duplicates_command(Invocation& inv) {
    if (!take_window(inv)) return;
    reply_not_available(inv);
}

void apply_duplicates_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto keys = read_texts(inv, "keys");
    if (!keys) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

}  // namespace mirelda
