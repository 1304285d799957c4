#include "core/files/walk.h"

#include <fmt/format.h>

#include <utility>

#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "platform/error.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// A folder being listed.  The walk keeps one per level instead of recursing,
// so that a deep tree costs no stack.
struct OpenFolder {
    fs::path path;
    fs::directory_iterator next;
};

}  // namespace

std::string walk_entry_name(const fs::path& path) {
    fs::path last;
    for (const fs::path& part : path) {
        if (!part.empty()) last = part;
    }
    if (last.empty() || last == "." || last == ".." || last == path.root_path())
        return platform::to_valid_utf8(path.native());
    return component_text(last);
}

bool walk_tree(const fs::path& start, const WalkVisit& visit, const WalkFailureVisit& on_failure) {
    std::vector<OpenFolder> open;
    // The names of the folders open below the start, then the entry's own:
    // one vector for the whole walk, no copy per entry.
    std::vector<fs::path> names;
    auto enter = [&](const fs::path& folder) {
        std::error_code ec;
        fs::directory_iterator listing(folder, ec);
        if (ec) return on_failure({folder, ec}) ? std::optional<bool>(false) : std::nullopt;
        open.push_back({folder, std::move(listing)});
        return std::optional<bool>(true);
    };

    if (!enter(start)) return false;
    while (!open.empty()) {
        OpenFolder& folder = open.back();
        if (folder.next == fs::directory_iterator()) {
            open.pop_back();
            if (!names.empty()) names.pop_back();
            continue;
        }
        const fs::directory_entry entry = *folder.next;
        std::error_code ec;
        // A listing that breaks off ends there: the iterator cannot go on.
        folder.next.increment(ec);
        if (ec && !on_failure({folder.path, ec})) return false;
        // The listing's own entry type: no call per file, a link never followed.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) {
            if (!on_failure({entry.path(), ec})) return false;
            continue;
        }
        names.push_back(entry.path().filename());
        bool entered = false;
        if (visit(entry, names, status) && fs::is_directory(status)) {
            const std::optional<bool> opened = enter(entry.path());
            if (!opened) return false;
            entered = *opened;
        }
        if (!entered) names.pop_back();
    }
    return true;
}

std::optional<WalkFailure> walk_tree_until_failure(const fs::path& start, const WalkVisit& visit) {
    std::optional<WalkFailure> first;
    walk_tree(start, visit, [&](const WalkFailure& failure) {
        first = failure;
        return false;
    });
    return first;
}

std::vector<WalkFailure> walk_files(const fs::path& start, const WalkFileVisit& visit) {
    std::vector<WalkFailure> failures;
    if (is_system_entry(walk_entry_name(start))) return failures;
    walk_tree(
        start,
        [&](const fs::directory_entry& entry, const std::vector<fs::path>& names,
            const fs::file_status& status) {
            if (fs::is_directory(status)) return !is_system_entry(walk_entry_name(names.back()));
            if (fs::is_regular_file(status)) visit(entry.path());
            return false;
        },
        [&](const WalkFailure& failure) {
            failures.push_back(failure);
            return true;
        });
    return failures;
}

std::string walk_failure_text(const WalkFailure& failure) {
    return fmt::format("{} : {}", platform::to_valid_utf8(failure.path.native()),
                       error_text(AppError::io(failure.error)));
}

}  // namespace mirelda
