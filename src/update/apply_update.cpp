/*
 * Runs an update as a chain of steps in which the first failure ends the rest: the argument test,
 * the making of a client, a fresh check, the download, then the caller's install step. A failure
 * of the client, the check or the download gets a French lead before its own text, while the
 * install step's result is passed on as it stands.
 */
#include "update/apply_update.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace mirelda::update {

Result<void> download_and_install(const UpdateClient& client, const Update& update,
                                  const InstallStep& install) {
    std::string version = update.version;
    auto bytes = client.download(update);
    if (!bytes.ok()) {
        return AppError::message(fmt::format("Téléchargement impossible : {}", error_text(bytes.error())));
    }
    const std::string& data = bytes.value();
    // The span is a view into `bytes`, which lives only until this call returns, so an install
    // step that needs the data later must copy it.
    return install(version, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

Result<void> apply_update(std::string_view msi_url, const UpdaterSettings& settings, const SemVer& running,
                          const InstallStep& install) {
    if (platform::trim_unicode_space(msi_url).empty())
        return AppError::message("Lien d’installeur manquant.");
    auto client = UpdateClient::make(settings, running);
    if (!client.ok()) {
        return AppError::message(fmt::format("Mises à jour indisponibles : {}", error_text(client.error())));
    }
    auto found = client->check();
    if (!found.ok()) {
        return AppError::message(fmt::format("Vérification impossible : {}", error_text(found.error())));
    }
    if (!found.value()) return AppError::message("Aucune mise à jour à installer.");
    return download_and_install(client.value(), *found.value(), install);
}

}  // namespace mirelda::update
