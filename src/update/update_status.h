// The reply of the update check, `UpdateStatus`, and the check itself: every
// failure is told inside a normal status, never as an error.
#pragma once

#include <optional>
#include <string>

#include "update/semver.h"
#include "update/update_client.h"

namespace mirelda::update {

struct UpdateStatus {
    std::string currentVersion;
    std::string latestVersion;
    bool updateAvailable = false;
    std::string downloadUrl;
    std::optional<std::string> msiUrl;
    std::string message;
};

// Compact JSON, the six keys in this order, `msiUrl` null when absent.
std::string update_status_json(const UpdateStatus& status);

// `site`: the maker's web site (scheme and host), the status's downloadUrl.
UpdateStatus offline_update_status(std::string version, std::string reason, std::string site);

// Makes a client from `settings`, checks, and tells the outcome.
UpdateStatus check_update_status(const UpdaterSettings& settings, const SemVer& running,
                                 const std::string& site);

}  // namespace mirelda::update
