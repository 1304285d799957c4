// The walk of the backup's two trees, the library and the backup folder:
// depth first, a folder's entries right after it in the order the system
// lists them, links never followed below the start folder (which may be
// one), and the first failure ends the walk with the walker's text
// "IO error for operation on {path}: {system's text}".  Only lists folders.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace mirelda {

std::string walk_error_text(const std::filesystem::path& path, const std::error_code& error);

// Given each entry below the start folder with its names below it (one per
// level) and its own type (a link is a link); for a folder, true enters it.
using TreeVisit = std::function<bool(const std::filesystem::directory_entry& entry,
                                     const std::vector<std::filesystem::path>& names,
                                     const std::filesystem::file_status& status)>;

Result<void> walk_tree(const std::filesystem::path& start, const TreeVisit& visit);

}  // namespace mirelda
