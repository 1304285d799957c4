// Flushing a folder's entries to the disk, so that a file renamed or created
// in it is still there under its name after a power cut.
#pragma once

#include <filesystem>
#include <set>

#include "platform/result.h"

namespace mirelda::platform {

// Fails with the system error of the open or the flush.
Result<void> sync_folder(const std::filesystem::path& folder);

// Flushes every folder of the set.  Each flush of a folder waits for the
// device; many folders of one file system are flushed with that whole file
// system in one go instead (which writes what else is waiting there too).
// Stops at the first failure, with its system error.
Result<void> sync_folders(const std::set<std::filesystem::path>& folders);

}  // namespace mirelda::platform
