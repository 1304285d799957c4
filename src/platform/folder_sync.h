// Flushing a folder's entries to the disk, so that a file renamed or created
// in it is still there under its name after a power cut.
#pragma once

#include <filesystem>

namespace mirelda::platform {

// 0, or the errno of the failing open or flush.
int sync_folder(const std::filesystem::path& folder);

}  // namespace mirelda::platform
