// Path components as the program reads them: repeated and trailing separators
// and "." inside a path carry no name, so they are not components.  Shared by
// the layout helpers, the media-kind helpers and the link checks.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace mirelda {

// The components of `path` in order; a leading "." is kept, like a root.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& path);

// The path's last component when it is a name (not a root, ".", or "..").
std::optional<std::filesystem::path> last_name(const std::filesystem::path& path);

// The components of `path` after those of `root` (compared exactly); none
// when the path does not begin with all of them.
std::optional<std::vector<std::filesystem::path>> components_below(const std::filesystem::path& root,
                                                                   const std::filesystem::path& path);

}  // namespace mirelda
