/*
 * Turns each outcome of a check into a filled status, and a status into JSON. A failure while
 * making the client or while checking goes through the offline builder, which reports the running
 * version as the latest, so no update appears. Only a newer version sets the flag and the package
 * address.
 */
#include "update/update_status.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace mirelda::update {

std::string update_status_json(const UpdateStatus& s) {
    // The ordered variant keeps the keys as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json j;
    j["currentVersion"] = s.currentVersion;
    j["latestVersion"] = s.latestVersion;
    j["updateAvailable"] = s.updateAvailable;
    j["downloadUrl"] = s.downloadUrl;
    // Both branches are wrapped because the conditional operator needs one common type.
    j["msiUrl"] = s.msiUrl ? nlohmann::ordered_json(*s.msiUrl) : nlohmann::ordered_json(nullptr);
    j["message"] = s.message;
    // A server's text that is not valid UTF-8 comes out with replacement
    // characters: the check never fails its reply.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UpdateStatus offline_update_status(std::string version, std::string reason, std::string site) {
    UpdateStatus s;
    // The message and currentVersion copy the version before the move into latestVersion empties
    // it, so these lines must keep their order.
    s.message = fmt::format("Vous utilisez Mirelda v{}. {}", version, reason);
    s.currentVersion = version;
    s.latestVersion = std::move(version);
    s.downloadUrl = std::move(site);
    return s;
}

UpdateStatus check_update_status(const UpdaterSettings& settings, const SemVer& running,
                                 const std::string& site) {
    std::string v = running.text();
    auto client = UpdateClient::make(settings, running);
    if (!client.ok()) {
        return offline_update_status(
            v, fmt::format("Mises à jour indisponibles : {}", error_text(client.error())), site);
    }
    auto found = client->check();
    if (!found.ok()) {
        return offline_update_status(
            v, fmt::format("Vérification en ligne impossible : {}", error_text(found.error())), site);
    }
    UpdateStatus s;
    s.currentVersion = v;
    s.downloadUrl = site;
    // A successful check may still hold an empty optional, which means up to date; msiUrl then
    // stays unset and becomes null in the JSON.
    if (const auto& update = found.value()) {
        s.latestVersion = update->version;
        s.updateAvailable = true;
        s.msiUrl = update->download_url;
        s.message =
            fmt::format("Une nouvelle version est disponible : v{} (vous avez v{}).", update->version, v);
    } else {
        s.latestVersion = v;
        s.message = fmt::format("Vous êtes à jour (v{}).", v);
    }
    return s;
}

}  // namespace mirelda::update
