#include "catalog/import_followup.h"

#include <string>
#include <vector>

#include "catalog/copy_check.h"
#include "catalog/hash.h"
#include "catalog/import_records.h"
#include "core/files/components.h"
#include "core/files/layout.h"
#include "core/state.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

std::error_code system_remove(const fs::path& file) {
    std::error_code ec;
    if (!fs::remove(file, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
}

bool is_plain_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// Both made absolute, links resolved where they exist, then compared by whole
// names: "/media/Photos2" is not inside "/media/Photos".
bool inside_library(const fs::path& root, const fs::path& p) {
    return components_below(absolute_path(root), absolute_path(p)).has_value();
}

// The four checks before an original may go.
bool may_delete(const fs::path& root, db::Connection& db, const fs::path& original) {
    if (!is_plain_file(original) || inside_library(root, original)) return false;
    Result<std::string> hash = hash_file_content(original);
    return hash.ok() && library_copy_verified(root, db, hash.value(), original);
}

}  // namespace

void forget_import_records(const fs::path& root) {
    std::error_code ec;
    // A record that cannot be deleted shows again; nothing worse.
    fs::remove(last_import_path(root), ec);
    fs::remove(deletable_originals_path(root), ec);
}

OriginalsReport delete_listed_originals(const fs::path& root, db::Connection& db,
                                        const RemoveOriginal& remove) {
    // An unreadable or malformed list offers nothing to delete.
    Result<std::vector<fs::path>> listed = read_deletable_originals(root);
    const std::vector<fs::path> originals =
        listed.ok() ? std::move(listed).release_value() : std::vector<fs::path>{};

    OriginalsReport report;
    std::vector<fs::path> remaining;
    for (const fs::path& original : originals) {
        if (!may_delete(root, db, original)) {
            ++report.skipped;  // not offered again
            continue;
        }
        if (std::error_code ec = remove ? remove(original) : system_remove(original); ec) {
            ++report.skipped;
            remaining.push_back(original);
            continue;
        }
        ++report.deleted;
    }
    report.remaining = static_cast<std::uint32_t>(remaining.size());

    std::error_code ec;
    // Rewritten just below; a list that stays names only files verified again before any deletion.
    fs::remove(deletable_originals_path(root), ec);
    // A list that cannot be written offers nothing more; the originals stay where they are.
    if (!remaining.empty()) (void)write_deletable_originals(root, remaining);
    return report;
}

void update_summary_deletable(const fs::path& root, std::uint32_t remaining) {
    std::optional<ImportSummary> summary = load_last_import(root);
    if (!summary) return;
    summary->deletable = remaining;
    summary->canDeleteSources = remaining > 0;
    // A summary that cannot be written keeps its old counts; a later call writes it.
    (void)write_import_summary(root, *summary);
}

void dismiss_summary_work(const platform::AppHandle& app) {
    auto settings = app_state(app).settings.lock();
    forget_import_records(settings->libraryPath);
}

OriginalsReport delete_verified_originals_work(const platform::AppHandle& app, const RemoveOriginal& remove) {
    AppState& state = app_state(app);
    const fs::path root = state.settings.copy().libraryPath;
    const OriginalsReport report = [&] {
        auto db = state.catalog.lock();
        return delete_listed_originals(root, *db, remove);
    }();
    update_summary_deletable(root, report.remaining);
    return report;
}

}  // namespace mirelda
