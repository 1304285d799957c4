// The view command: the Snapshot of the view on screen, built on the blocking pool.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "commands/records/view_json.h"
#include "core/state.h"

namespace mirelda {

using namespace platform;

void snapshot_command(Invocation& inv, const AppHandle& app, ViewArgs args) {
    reply_from_blocking_pool(
        inv,
        [app, view = std::move(args.get<"view">())]() -> Result<std::string> {
            return view_snapshot_json(app_state(app), view);
        },
        [app] { app_state(app).firstSnapshotAnswered.give(); });
}

}  // namespace mirelda
