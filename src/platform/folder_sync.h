// Flushing a folder's entries to the disk, so that a file renamed or created
// in it is still there under its name after a power cut.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace mirelda::platform {

// Fails with the system error of the open or the flush.
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace mirelda::platform
