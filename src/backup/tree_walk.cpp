/*
 * Walks a folder tree depth first, calling the visitor on a folder before its contents. A stack
 * holds the listing of each folder on the current branch; the top one is read entry by entry and
 * popped at its end. The first listing or status error ends the whole walk with a text naming the
 * path.
 */
#include "backup/tree_walk.h"

#include <fmt/format.h>

#include <utility>

#include "platform/error.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

std::string walk_error_text(const fs::path& path, const std::error_code& error) {
    return fmt::format("IO error for operation on {}: {}", platform::to_valid_utf8(path.native()),
                       error_text(AppError::io(error)));
}

Result<void> walk_tree(const fs::path& start, const TreeVisit& visit) {
    // One listing per level instead of recursion, so that a deep tree costs no stack.
    struct Open {
        fs::path path;
        // The names from the start down to this folder: empty for the start itself, {"a", "b"} for
        // start/a/b.
        std::vector<fs::path> names;
        fs::directory_iterator next;
    };
    std::vector<Open> open;
    auto enter = [&](const fs::path& folder, std::vector<fs::path> names) -> Result<void> {
        std::error_code ec;
        fs::directory_iterator listing(folder, ec);
        if (ec) return AppError::message(walk_error_text(folder, ec));
        open.push_back({folder, std::move(names), std::move(listing)});
        return ok();
    };
    TRY(enter(start, {}));
    while (!open.empty()) {
        Open& at = open.back();
        if (at.next == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        // The entry is copied and the listing moved on before the visit, since entering a folder
        // grows the stack and may leave `at` dangling.
        const fs::directory_entry entry = *at.next;
        std::vector<fs::path> names = at.names;
        names.push_back(entry.path().filename());
        std::error_code ec;
        at.next.increment(ec);
        if (ec) return AppError::message(walk_error_text(at.path, ec));
        // The listing's own entry type: a link is never followed.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) return AppError::message(walk_error_text(entry.path(), ec));
        if (visit(entry, names, status) && fs::is_directory(status))
            TRY(enter(entry.path(), std::move(names)));
    }
    return ok();
}

}  // namespace mirelda
