// Thumbnails the interface asks for: the items on screen ahead of the
// backlog (answered by `thumb-ready` events), a pass queueing every missing
// thumbnail, and thumbnails made there and then with their paths.
#include <filesystem>
#include <optional>

#include "catalog/thumb_queue.h"
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/state.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;
using namespace platform;

namespace {

// One ThumbResult.
nlohmann::ordered_json ensure_one(AppState& state, std::int64_t id) {
    nlohmann::ordered_json entry;
    entry["id"] = id;
    entry["path"] = nullptr;
    if (std::optional<fs::path> thumb = make_item_thumbnail(state, id)) {
        entry["path"] = to_valid_utf8(thumb->native());
    }
    return entry;
}

}  // namespace

void ensure_thumbs_command(Invocation& inv, const AppHandle& app, IdsArgs args) {
    reply_from_blocking_pool(inv, [app, ids = std::move(args.get<"ids">())]() -> Result<std::string> {
        AppState& state = app_state(app);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::int64_t id : ids) list.push_back(ensure_one(state, id));
        return list.dump();
    });
}

void request_thumbs_command(Invocation& inv, const AppHandle& app, IdsArgs args) {
    request_thumbnails(app, args.get<"ids">());
    reply_null(inv);
}

void prewarm_thumbs_command(Invocation& inv, const AppHandle& app) {
    start_thumb_backfill(app);
    reply_null(inv);
}

}  // namespace mirelda
