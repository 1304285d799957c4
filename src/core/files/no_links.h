// A place in the library never passes through a link: the check every path
// built from a library-relative path or a folder path goes through before it
// is used, and the removals of the library's clean-up, which never follow a
// link.  The library folder itself may be a link (a library on another disk);
// only what lies below it is looked at.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace mirelda {

// Succeeds when no component of `path` below `root` is a link, a dangling
// one included; looks at each component in turn (without following it) up to
// the first that does not exist.  Otherwise, or when `path` does not lie
// below `root`, the Message "Chemin invalide.".
Result<void> refuse_links_below(const std::filesystem::path& root, const std::filesystem::path& path);

// The same, telling what lies at `path`: the type of its last component when
// every one exists, file_type::not_found when one does not, file_type::none
// when one cannot be examined.
Result<void> refuse_links_below(const std::filesystem::path& root, const std::filesystem::path& path,
                                std::filesystem::file_type& found);

// Removes the file, link or folder tree at `path` below `root` without ever
// following a link: a link is removed itself, and a path whose folders pass
// through a link removes nothing.  Clean-up after the fact: failures are
// ignored, and `root` itself or a path outside it is left alone.
void remove_below_quietly(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace mirelda
