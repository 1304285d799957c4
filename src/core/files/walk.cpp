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

std::vector<WalkFailure> walk_files(const fs::path& start, const WalkFileVisit& visit) {
    std::vector<WalkFailure> failures;
    std::vector<OpenFolder> open;
    auto enter = [&](const fs::path& folder) {
        if (is_system_entry(walk_entry_name(folder))) return;
        std::error_code ec;
        fs::directory_iterator listing(folder, ec);
        if (ec) {
            failures.push_back({folder, ec});
            return;
        }
        open.push_back({folder, std::move(listing)});
    };

    enter(start);
    while (!open.empty()) {
        OpenFolder& folder = open.back();
        if (folder.next == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        const fs::directory_entry entry = *folder.next;
        std::error_code ec;
        // A listing that breaks off ends there: the iterator cannot go on.
        folder.next.increment(ec);
        if (ec) failures.push_back({folder.path, ec});
        // The listing's own entry type: no call per file.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) {
            failures.push_back({entry.path(), ec});
        } else if (fs::is_directory(status)) {
            enter(entry.path());
        } else if (fs::is_regular_file(status)) {
            visit(entry.path());
        }
    }
    return failures;
}

std::string walk_failure_text(const WalkFailure& failure) {
    return fmt::format("{} : {}", platform::to_valid_utf8(failure.path.native()),
                       error_text(AppError::io(failure.error)));
}

}  // namespace mirelda
