// The update check and the update's installation; both run on the runtime's
// worker threads without a blocking job.  The updater settings are the
// build's unless the application registered its own (tests point them at a
// server of their own).
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/invocation.h"
#include "update/apply_update.h"
#include "update/install_update.h"
#include "update/update_status.h"

namespace mirelda {

using namespace platform;

namespace {

update::UpdaterSettings updater_settings(const AppHandle& app) {
    if (auto registered = app.state<update::UpdaterSettings>()) return *registered;
    return update::build_updater_settings();
}

// Set while an update is being applied (and left set once one has started
// its relaunch script: the program is ending), so one update never starts
// two scripts.
struct UpdateUnderWay {
    std::atomic<bool> running{false};
};

std::shared_ptr<UpdateUnderWay> update_under_way(const AppHandle& app) {
    if (auto flag = app.state<UpdateUnderWay>()) return flag;
    // A concurrent first call may have won: the flag is read back either way.
    (void)app.manage(std::make_shared<UpdateUnderWay>());
    return app.state<UpdateUnderWay>();
}

}  // namespace

void check_for_updates_command(Invocation& inv, const AppHandle& app) {
    update::UpdaterSettings settings = updater_settings(app);
    auto status = update::check_update_status(settings, update::running_version(), settings.site);
    reply_json_text(inv, update::update_status_json(status));
}

void apply_update_and_restart_command(Invocation& inv, const AppHandle& app, ApplyUpdateArgs args) {
    const std::string& msi_url = args.get<"msiUrl">();
    auto flag = update_under_way(app);
    if (flag && flag->running.exchange(true)) {
        return reply_failure(inv, "Une mise à jour est déjà en cours.");
    }
    auto install = [app](std::string_view version, std::span<const std::uint8_t> bytes) {
        return update::install_update(app, version, bytes);
    };
    Result<void> applied =
        update::apply_update(msi_url, updater_settings(app), update::running_version(), install);
    if (!applied.ok()) {
        if (flag) flag->running = false;
        return reply_error(inv, applied.error());
    }
    reply_value(inv, nlohmann::ordered_json{{"relaunch", false}});
}

}  // namespace mirelda
