// The settings: AppConfig and its file v3.json (read strictly, written in one
// fixed form).  Nothing but the setup hook reads the file; the running program
// keeps the one copy in AppState under the settings lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace mirelda {

struct AppConfig {
    std::string libraryPath;
    std::uint32_t thumbPx = 180;
    std::string faces = "on";
    bool askEmptyFolder = true;
    std::string backupPath;
    bool backupMirror = false;
    std::string backupAt;

    bool operator==(const AppConfig&) const = default;
};

std::filesystem::path config_path();
// None when there is no file, or when its text is not a valid settings record
// (the file is then moved aside to *.json.bak).  Not normalised.
Result<std::optional<AppConfig>> load_config();
void normalize_config(AppConfig& config);
Result<void> save_config(const AppConfig& config);
// Deletes what a save cut short by a crash left beside the settings file:
// its temporary files named after it by another process.  Clean-up: what
// cannot be listed or removed stays.
void remove_stale_config_temporaries();

// The exact text save_config writes.
Result<std::string> config_to_text(const AppConfig& config);
// Parses a settings text by the strict rules; none when it is not valid.
std::optional<AppConfig> parse_config_text(const std::string& text);

}  // namespace mirelda
