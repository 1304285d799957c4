// Renaming a file to a name that must stay free: the one rename of the
// program that may never replace what lies at its destination.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace mirelda::platform {

// Renames `from` to `to` on the same file system; fails with the system
// error, EEXIST when something lies at `to` (which is then left alone).
// Where the file system cannot refuse in the same step, `to` is looked at
// first and the plain rename follows.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mirelda::platform
