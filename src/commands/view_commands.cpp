// The view command: the Snapshot of the view on screen, built on the blocking pool.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "commands/records/snapshot_json.h"
#include "core/state.h"
#include "core/views/snapshot_builder.h"

namespace mirelda {

using namespace platform;

void snapshot_command(Invocation& inv, const AppHandle& app, ViewArgs args) {
    reply_from_blocking_pool(
        inv,
        [app, view = std::move(args.get<"view">())]() -> Result<std::string> {
            Snapshot s = TRY(build_snapshot(app, view));
            return snapshot_to_json(std::move(s));
        },
        [app] { app_state(app).firstSnapshotAnswered.give(); });
}

}  // namespace mirelda
