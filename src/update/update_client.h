// The update client: made from the updater settings, it reads the manifest
// (one GET, "Accept: application/json"; 204 means nothing newer), tells
// whether it announces a version strictly newer than the running one, and
// downloads an update into memory and verifies its minisign signature.  Each
// call of the update commands makes its own client; nothing is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "update/semver.h"

namespace mirelda::update {

struct UpdaterSettings {
    // The maker's web site, scheme and host: the statuses' downloadUrl.
    std::string site;
    // The manifest's HTTPS address (the fixed configuration holds one).
    std::vector<std::string> endpoints;
    // The base64 text of the whole minisign public-key file.
    std::string pubkey;
    // The only certificate authority to trust; empty: the system's store.
    std::string ca_file;
    std::size_t max_manifest_bytes = 1 << 20;
    std::size_t max_download_bytes = std::size_t{512} << 20;
};

// What a check finds for a newer version.
struct Update {
    std::string version;  // normal semantic-version form, no leading "v"
    std::string download_url;
    std::string signature;
};

class UpdateClient {
  public:
    // Fails with "Updater does not have any endpoints set." or when the
    // running program's own place cannot be known.
    static Result<UpdateClient> make(UpdaterSettings settings, SemVer running);

    // An update when the manifest announces a newer version; none when it
    // does not (or answers 204); else the failure's text.
    Result<std::optional<Update>> check() const;

    // The update's file, once its signature holds (and, when its trusted
    // comment names a version, that version is the announced one).
    Result<std::string> download(const Update& update) const;

    const UpdaterSettings& settings() const { return settings_; }

  private:
    UpdateClient(UpdaterSettings settings, SemVer running)
        : settings_(std::move(settings)), running_(std::move(running)) {}
    UpdaterSettings settings_;
    SemVer running_;
};

// The running program's version as the update commands compare it.
SemVer running_version();

// The build's settings: the endpoint and public key given to CMake
// (MIRELDA_UPDATE_ENDPOINT, MIRELDA_UPDATE_PUBKEY), the system's store.
UpdaterSettings build_updater_settings();

// "https://host[:port]" of an address: its scheme and authority.
std::string site_of(std::string_view url);

}  // namespace mirelda::update
