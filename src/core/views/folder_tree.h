// The folder tree of a Snapshot, read from the disk: every directory below
// the library whose name passes the folder-name rules, parents before their
// children, siblings in lower-case order.  Reads only; takes no lock.
// Every Snapshot walks the tree again, so the walk is kept cheap: each folder
// is opened from its parent's directory handle and listed by name and type,
// with no path made for its entries (the files among them cost nothing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/views/counts.h"
#include "core/views/view_records.h"

namespace mirelda {

// Appends to `rows` the sub-folders of `dir` and all their descendants,
// pre-order.  `prefix` is the folder path of `dir` ("" for the library
// itself), `depth` that of its sub-folders.  Links, files, reserved and
// invalid names are left out with everything below them; a folder that
// cannot be listed adds nothing.  Reports no failure.
void walk_folder_tree(const std::filesystem::path& dir, std::string_view prefix, std::uint32_t depth,
                      const FolderCounts& counts, std::vector<FolderEntry>& rows);

}  // namespace mirelda
