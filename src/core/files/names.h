// Folder names and folder paths: the rules every user folder name must pass,
// the "/"-joined folder path the catalogue stores, its directory below the
// library, and the escaping of texts for LIKE patterns.  Only folder_dir
// looks at the disk (for links); nothing here changes the disk or the
// catalogue.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda {

// The trimmed name, or a Message error with the first rule that fails.
Result<std::string> validate_folder_name(std::string_view name);

// The normalised folder path ("Vacances/Italie"), or a Message error.
Result<std::string> parse_folder_path(std::string_view text);

// The library folder joined with the parts of the normalised path.  A path
// that passes through a link is refused with "Chemin invalide." (safe_join).
Result<std::filesystem::path> folder_dir(const std::filesystem::path& library, std::string_view folder_path);
// The same, telling what lies there (safe_join).
Result<std::filesystem::path> folder_dir(const std::filesystem::path& library, std::string_view folder_path,
                                         std::filesystem::file_type& found);

// "\", "%" and "_" each preceded by a backslash, for LIKE ... ESCAPE '\'.
// The catalogue sets case_sensitive_like, so such patterns match folder names exactly.
std::string escape_like(std::string_view text);

}  // namespace mirelda
