// `apply_update_and_restart`'s two steps: the argument test and a fresh
// check (apply_update), then the download, its verification and the
// hand-off to the installation (download_and_install).  Nothing is written
// before the installation step.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "platform/result.h"
#include "update/semver.h"
#include "update/update_client.h"

namespace mirelda::update {

// The installation of a verified download (install_update, or a test's stand-in).
using InstallStep =
    std::function<Result<void>(std::string_view version, std::span<const std::uint8_t> bytes)>;

Result<void> download_and_install(const UpdateClient& client, const Update& update,
                                  const InstallStep& install);

// Fails with "Lien d’installeur manquant." for a blank `msi_url` before any
// request; then makes the client, checks again and installs what that check
// found, whatever `msi_url` said.
Result<void> apply_update(std::string_view msi_url, const UpdaterSettings& settings, const SemVer& running,
                          const InstallStep& install);

}  // namespace mirelda::update
