// Path components as the program reads them: repeated and trailing separators
// and "." inside a path carry no name, so they are not components.  Shared by
// the layout helpers and the media-kind helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace mirelda {

// The components of `path` in order; a leading "." is kept, like a root.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& path);

// The path's last component when it is a name (not a root, ".", or "..").
std::optional<std::filesystem::path> last_name(const std::filesystem::path& path);

}  // namespace mirelda
