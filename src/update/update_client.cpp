/*
 * Takes an update from settings to verified package bytes in three steps: make refuses settings
 * that cannot work, check compares the manifest with the running version, and download fetches
 * what check found and verifies it. Both requests go through one helper and differ in address,
 * accepted type and size limit. The two request methods are const and leave the client unchanged.
 * Failures come back as results, except for an unreadable built-in version, which panics.
 */
#include "update/update_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/env.h"
#include "platform/panic.h"
#include "update/https_get.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update_settings.h"
#include "version.h"

namespace mirelda::update {

namespace {

// One GET as the client makes them: its user agent, its certificate authority.
Result<HttpsResponse> client_get(const UpdaterSettings& settings, std::string url, const char* accept,
                                 std::size_t max_body) {
    HttpsRequest request;
    request.url = std::move(url);
    request.accept = accept;
    request.user_agent = fmt::format("mirelda-updater/{}", kVersion);
    request.ca_file = settings.ca_file;
    request.max_body = max_body;
    return https_get(request);
}

}  // namespace

// The version is a constant of the build, so text that does not parse is a build mistake no caller
// could handle; hence the panic instead of an error result.
SemVer running_version() {
    auto v = parse_semver(kVersion);
    if (!v.ok()) panic("the program's version is not a semantic version");
    return std::move(v).release_value();
}

UpdaterSettings build_updater_settings() {
    UpdaterSettings s;
    s.endpoints.emplace_back(kUpdateEndpoint);
    s.pubkey = std::string(kUpdatePublicKey);
    s.site = site_of(kUpdateEndpoint);
    return s;
}

std::string site_of(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    // The search starts after the three characters of "://", whose slashes would otherwise be
    // taken for the start of the path. With "https" the scheme ends at 5 and the search begins at
    // 8. When nothing follows the authority, path is npos and substr keeps the whole text.
    std::size_t path = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, path));
}

Result<UpdateClient> UpdateClient::make(UpdaterSettings settings, SemVer running) {
    if (settings.endpoints.empty()) return AppError::io_other("Updater does not have any endpoints set.");
    // A reserved .example host never answers: not even a name look-up is
    // sent for it (the build's default until a real endpoint is given).
    std::string site = site_of(settings.endpoints.front());
    std::string_view host = std::string_view(site).substr(std::min(site.size(), site.find("://") + 3));
    // The port is cut off first, because "host.example:8443" does not end with ".example".
    host = host.substr(0, host.rfind(':') == std::string_view::npos ? host.size() : host.rfind(':'));
    if (host.ends_with(".example") || host == "example") {
        return AppError::io_other(fmt::format("{} est une adresse d'exemple, sans serveur de mises à jour",
                                              settings.endpoints.front()));
    }
    std::string exe = platform::executable_path();
    if (exe.empty()) return AppError::io_other("the running program's own path could not be read");
    // The path is only tested, not kept in the client. A bare file name has an empty parent and is
    // refused too.
    if (std::filesystem::path(exe).parent_path().empty()) {
        return AppError::io_other("Failed to determine updater package extract path.");
    }
    return UpdateClient(std::move(settings), std::move(running));
}

Result<std::optional<Update>> UpdateClient::check() const {
    HttpsResponse response = TRY(
        client_get(settings_, settings_.endpoints.front(), "application/json", settings_.max_manifest_bytes));
    if (response.status < 200 || response.status > 299) {
        return AppError::io_other("Could not fetch a valid release JSON from the remote");
    }
    // Tested before parsing because a 204 answer carries no body, which the manifest parser would
    // be given otherwise.
    if (response.status == 204) return std::optional<Update>();
    Manifest manifest = TRY(parse_manifest(response.body));
    // An equal or older announced version gives no update, so check never offers a downgrade. The
    // platform's entry is looked up only after this, so a manifest lacking one is an error only
    // when its version is newer.
    if (compare_versions(manifest.version, running_) <= 0) return std::optional<Update>();
    ManifestEntry entry = TRY(entry_for_platform(manifest));
    return std::optional<Update>(Update{manifest.version.text(), entry.url, entry.signature});
}

Result<std::string> UpdateClient::download(const Update& update) const {
    HttpsResponse response = TRY(
        client_get(settings_, update.download_url, "application/octet-stream", settings_.max_download_bytes));
    if (response.status < 200 || response.status > 299) {
        return AppError::io_other(fmt::format("`Download request failed with status: {} {}`", response.status,
                                              reason_phrase(response.status)));
    }
    // A view into response.body, not a copy: the body must stay in place until the signature has
    // been verified.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(response.body.data()),
                                        response.body.size());
    MinisignSignature signature = TRY(verify_minisign(settings_.pubkey, update.signature, bytes));
    std::string signed_for = signed_version(signature);
    // A signature proves who signed the bytes, not which release they are: an older package with
    // its own valid signature would pass the step above and stop here. The comparison is textual,
    // and both sides have lost their leading "v".
    if (!signed_for.empty() && signed_for != update.version) {
        return AppError::io_other(fmt::format(
            "The update was signed for version {} but the update endpoint announced version {}. The endpoint "
            "response may have been tampered with to force installing a different release.",
            signed_for, update.version));
    }
    // Reached only after both checks; the move spares a second copy of a body that may be hundreds
    // of megabytes.
    return std::move(response.body);
}

}  // namespace mirelda::update
