// Whether a backup folder and the library stand apart: the one test that
// keeps a backup (and its mirror's deletions) out of the library and the
// library out of the backup.  Two comparisons, either of which refuses: the
// paths as written, part by part, and the same paths resolved by the file
// system (links and ".." followed), so that a folder spelled with "..", or
// reached through a link onto the library or one of its parents, is caught
// too.  Parts are split at "/" only (a backslash is a file-name character
// here) and compared byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirelda {

// The parts of a written path: "/" separates them; empty parts and "." parts
// are dropped, except a "." that begins a relative path; ".." is a part of
// its own and is not resolved; a leading "/" is the first part.
std::vector<std::string> written_path_parts(std::string_view path);

// True when the two written paths are the same, or one lies inside the other
// (whole parts compared, both directions).  Pure.
bool written_paths_overlap(std::string_view a, std::string_view b);

// written_paths_overlap, or the same test on both paths resolved by the file
// system (each as far as it exists).  Looks at the disk, changes nothing.
bool folders_overlap(const std::string& backup, const std::string& library);

}  // namespace mirelda
