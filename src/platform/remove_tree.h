// Removal of a file or a whole folder tree that never follows a link: each
// folder on the way is opened with O_NOFOLLOW from the one above it, so a
// link put anywhere on the path, even while the removal runs, can never
// lead it to remove what lies elsewhere.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/result.h"

namespace mirelda::platform {

// Removes the entry named by `names` below the folder `base` (one name per
// level, none of them "." or ".."): a file or a link is unlinked (a link
// itself, never what it points to), a folder is removed with everything in
// it.  A folder on the way that is a link is refused with ELOOP (or ENOTDIR);
// `base` itself is opened as it is.  Succeeds also when nothing is there;
// fails with the system error of the first failure (EINVAL for a name that
// is not one), and a failure inside a tree does not stop the removal of the
// rest.
Result<void> remove_tree_no_follow(const std::filesystem::path& base,
                                   const std::vector<std::filesystem::path>& names);

// Removes only the one entry named by `names` below `base`, reached as
// remove_tree_no_follow reaches it: a file or a link (never a folder, EISDIR)
// when `folder` is false; otherwise an empty folder (ENOTEMPTY when it holds
// anything, ENOTDIR when it is not a folder).  Succeeds also when nothing is
// there.
Result<void> remove_entry_no_follow(const std::filesystem::path& base,
                                    const std::vector<std::filesystem::path>& names, bool folder);

}  // namespace mirelda::platform
