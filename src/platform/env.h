// Environment variables and the folders the program derives from them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace mirelda::platform {

// The variable's value when it exists (an empty value counts as existing).
std::optional<std::string> env_var(const char* name);
// The value when it exists, is valid UTF-8 and is not blank once trimmed; trimmed.
std::optional<std::string> env_var_trimmed(const char* name);

// USERPROFILE, else HOME, else "." (an empty value counts as existing).
std::filesystem::path home_dir();
// The local application-data folder: $LOCALAPPDATA (used as it is, even empty),
// else $XDG_STATE_HOME, else ~/.local/state; none when no home is known.
std::optional<std::filesystem::path> local_app_data_dir();
// The program's private temporary folder, ${XDG_CACHE_HOME:-~/.cache}/mirelda/tmp
// (/tmp is shared between users on Linux).  Not created here.
std::filesystem::path temp_dir();
// Creates temp_dir() with mode 0700 when missing.
Result<void> ensure_temp_dir();

// Full path of the running executable, or empty when unknown.
std::string executable_path();

bool has_display();

}  // namespace mirelda::platform
