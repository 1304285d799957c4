// The start-up record the interface asks for once it is loaded.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "commands/records/bootstrap.h"
#include "core/state.h"

namespace mirelda {

using namespace platform;

void bootstrap_command(Invocation& inv, const AppHandle& app) {
    reply_from_blocking_pool(
        inv, [app]() -> Result<std::string> { return bootstrap_json(app); },
        [app] { app_state(app).firstSnapshotAnswered.give(); });
}

}  // namespace mirelda
