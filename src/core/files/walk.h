// The one walk of a folder tree, shared by the import of a source folder and
// the scan of the library: depth first, the start folder first, a folder
// before its contents, the entries of each folder in the order the listing
// gives them.  Links are never followed (the start folder itself may be one),
// and a folder whose name is a system entry is skipped with everything below
// it, the start folder included.  What cannot be read is passed over and
// reported, and the walk goes on with the rest.  Only lists folders: reads no
// file and changes nothing.
#pragma once

#include <filesystem>
#include <functional>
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

// Given each regular file (not a link), in walk order.
using WalkFileVisit = std::function<void(const std::filesystem::path& file)>;

// Walks `start` and returns what could not be read, in walk order.
std::vector<WalkFailure> walk_files(const std::filesystem::path& start, const WalkFileVisit& visit);

// The name the walk tests against the system entries: the last component as
// text (characters that cannot be shown become U+FFFD), or the whole path
// when it has none, such as a root.
std::string walk_entry_name(const std::filesystem::path& path);

// "{path} : {system's text}", the path's undecodable parts replaced by U+FFFD.
std::string walk_failure_text(const WalkFailure& failure);

}  // namespace mirelda
