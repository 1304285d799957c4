// The one walk of a folder tree, shared by the import of a source folder, the
// scan of the library and the backup's two trees: depth first, a folder
// before its contents, the entries of each folder in the order the listing
// gives them.  Links are never followed below the start folder (which may be
// one).  Only lists folders: reads no file and changes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace mirelda {

// A folder that could not be listed (or whose listing broke off), or an
// entry whose type could not be read.
struct WalkFailure {
    std::filesystem::path path;
    std::error_code error;
};

// Given each entry below the start folder, its names below it (one per level,
// the entry's own last) and its own type (a link is a link); for a folder,
// true enters it.
using WalkVisit = std::function<bool(const std::filesystem::directory_entry& entry,
                                     const std::vector<std::filesystem::path>& names,
                                     const std::filesystem::file_status& status)>;
// Given what could not be read; true goes on with the rest (a listing that
// broke off gives no more entries), false ends the walk there.
using WalkFailureVisit = std::function<bool(const WalkFailure& failure)>;

// Walks below `start`; false when `on_failure` ended the walk.
bool walk_tree(const std::filesystem::path& start, const WalkVisit& visit,
               const WalkFailureVisit& on_failure);

// Walks below `start` until the first failure, which it returns.
std::optional<WalkFailure> walk_tree_until_failure(const std::filesystem::path& start,
                                                   const WalkVisit& visit);

// Given each regular file (not a link), in walk order.
using WalkFileVisit = std::function<void(const std::filesystem::path& file)>;

// The import's and the scan's walk: a folder whose name is a system entry is
// skipped with everything below it, the start folder included, and what
// cannot be read is passed over; returns what could not be read, in walk
// order.
std::vector<WalkFailure> walk_files(const std::filesystem::path& start, const WalkFileVisit& visit);

// The name the walk tests against the system entries: the last component as
// text (characters that cannot be shown become U+FFFD), or the whole path
// when it has none, such as a root.
std::string walk_entry_name(const std::filesystem::path& path);

// "{path} : {system's text}", the path's undecodable parts replaced by U+FFFD.
std::string walk_failure_text(const WalkFailure& failure);

}  // namespace mirelda
