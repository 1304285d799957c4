// The update check and the update's installation; both run on the runtime's
// worker threads without a blocking job.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void check_for_updates_command(Invocation& inv, const AppHandle&) {
    reply_not_available(inv);
}

void apply_update_and_restart_command(Invocation& inv, const AppHandle&, ApplyUpdateArgs) {
    reply_not_available(inv);
}

}  // namespace mirelda
