// The duplicates review: listing the groups and applying the user's choices.
#include <nlohmann/json.hpp>

#include "catalog/duplicate_resolution.h"
#include "catalog/duplicates.h"
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/state.h"

namespace mirelda {

using namespace platform;

namespace {

// Two handlers serve the duplicates review. Listing reads the groups under the catalog lock, then
// turns them into JSON through the two helpers here. Applying passes the chosen keys to the work
// function and answers with its outcome and the caller's view.
nlohmann::ordered_json copy_json(const DuplicateCopy& copy) {
    nlohmann::ordered_json j;
    j["key"] = copy.key;
    j["name"] = copy.name;
    j["folder"] = copy.folder;
    j["bytes"] = copy.bytes;
    j["width"] = copy.width;
    j["height"] = copy.height;
    j["catalog"] = copy.catalog;
    return j;
}

nlohmann::ordered_json groups_json(const std::vector<DuplicateGroup>& groups) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DuplicateGroup& group : groups) {
        nlohmann::ordered_json j;
        // Set before the loop, so a group without copies still carries an empty array instead of
        // lacking the key.
        j["copies"] = nlohmann::ordered_json::array();
        for (const DuplicateCopy& copy : group.copies) j["copies"].push_back(copy_json(copy));
        j["best"] = group.best;
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace

void list_duplicates_command(Invocation& inv, const AppHandle& app) {
    // The lambda bounds the lock: the catalog is released when it returns, before the JSON is
    // built and the reply sent.
    Result<std::vector<DuplicateGroup>> groups = [&] {
        auto catalog = app_state(app).catalog.lock();
        return list_duplicate_groups(*catalog);
    }();
    if (!groups.ok()) return reply_error(inv, groups.error());
    reply_value(inv, groups_json(groups.value()));
}

void apply_duplicates_command(Invocation& inv, const AppHandle& app, ApplyDuplicatesArgs args) {
    reply_view_snapshot(inv, apply_duplicates_work(app, args.get<"keys">()), args.get<"view">());
}

}  // namespace mirelda
