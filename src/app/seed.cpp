#include "app/seed.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/files/folders.h"
#include "core/files/move.h"
#include "core/files/trash.h"
#include "core/views/counts.h"
#include "core/views/media_list.h"
#include "platform/env.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

std::vector<std::int64_t> ids_of(const std::vector<MediaItem>& items, std::size_t from, std::size_t to) {
    std::vector<std::int64_t> ids;
    for (std::size_t i = from; i < to && i < items.size(); ++i) ids.push_back(items[i].id);
    return ids;
}

// Makes the thumbnail of every item, live ones first, then the trash, on
// every core (the rows are read here, on the hook's thread); what cannot be
// listed or made is skipped.
void make_all_thumbnails(const fs::path& root, db::Connection& catalog) {
    std::vector<MediaItem> items;
    if (auto live = list_view_media(catalog, View::library()); live.ok())
        items = std::move(live).release_value();
    if (auto trashed = list_view_media(catalog, View::trash()); trashed.ok()) {
        for (auto& item : trashed.value()) items.push_back(std::move(item));
    }
    std::vector<ThumbRequest> requests;
    for (const auto& item : items) {
        auto row = load_media_row(catalog, item.id);
        if (!row.ok() || !row.value()) continue;
        requests.push_back({row.value()->id, row.value()->rel_path});
    }
    // Thumbnails missing here are made by the backfill once the program runs.
    (void)make_thumbnails(root, requests, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

Result<void> seed_library(const fs::path& root, db::Connection& catalog) {
    auto source = platform::env_var_trimmed("MIRELDA_SEED");
    if (!source) return ok();
    ViewCounts counts = TRY(count_media(catalog));
    if (counts.library != 0) return ok();
    bool allowed = platform::env_var("MIRELDA_OFFER_DELETE") == std::optional<std::string>("1");
    TRY(seed_import(root, catalog, fs::path(*source), allowed));
    if (platform::env_var("MIRELDA_SEED_LAYOUT") == std::optional<std::string>("demo")) {
        TRY(seed_demo_layout(root, catalog));
    }
    make_all_thumbnails(root, catalog);
    return ok();
}

Result<void> seed_demo_layout(const fs::path& root, db::Connection& catalog) {
    // A folder that exists already stays as it is.
    (void)make_folder(root, std::nullopt, "Vacances");
    (void)make_folder(root, std::string("Vacances"), "Italie");
    (void)make_folder(root, std::nullopt, "Famille");

    auto inbox = TRY(list_view_media(catalog, View::inbox()));
    if (inbox.size() >= 4) {
        // The demo layout only arranges the samples: an item that cannot be
        // moved stays in "À trier", whole, and the start goes on.
        (void)move_media_to_folder(root, catalog, ids_of(inbox, 0, 2), "Vacances/Italie");
        (void)move_media_to_folder(root, catalog, ids_of(inbox, 2, 4), "Vacances");
    }
    inbox = TRY(list_view_media(catalog, View::inbox()));
    // As above, for the third folder.
    if (inbox.size() >= 3) (void)move_media_to_folder(root, catalog, ids_of(inbox, 0, 3), "Famille");
    inbox = TRY(list_view_media(catalog, View::inbox()));
    // And an item that cannot go to the trash stays in "À trier" too.
    if (inbox.size() >= 2) (void)move_to_trash(root, catalog, ids_of(inbox, inbox.size() - 2, inbox.size()));
    return ok();
}

}  // namespace mirelda
