// Whole-file writes of the program's own small files: a temporary file in the
// same folder, flushed to disk, then renamed over the target.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace mirelda {

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirelda
