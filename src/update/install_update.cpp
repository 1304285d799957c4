#include "update/install_update.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/atomic_file.h"
#include "platform/env.h"
#include "platform/panic.h"
#include "platform/private_folder.h"
#include "platform/process_id.h"
#include "platform/run_program.h"
#include "platform/threads.h"
#include "update/installer_extraction.h"

namespace mirelda::update {

namespace fs = std::filesystem;

std::string installer_file_name(std::string_view version) {
    return fmt::format("Mirelda_{}_update.deb", safe_version_text(version));
}

Result<void> install_update_in(const InstallEnvironment& env, std::string_view version,
                               std::span<const std::uint8_t> download) {
    std::string installer = TRY(extract_installer(download, env.max_installer_bytes));
    auto failed_write = [](const char* lead, const AppError& e) {
        return AppError::message(fmt::format("{} : {}", lead, error_text(e)));
    };
    if (auto checked = platform::check_private_folder(env.temp_folder); !checked.ok()) {
        return failed_write("Impossible d’écrire l’installeur", checked.error());
    }
    RelaunchPlan plan = env.tools;
    plan.pid = env.pid;
    plan.installer = env.temp_folder / installer_file_name(version);
    plan.notice = env.temp_folder / kNoticeFileName;
    plan.script = env.temp_folder / kScriptFileName;
    plan.program = env.program;
    // Written under a fresh name and renamed, so nothing waiting at the final
    // name (a link among them) is written through.
    if (auto w = write_file_atomically(plan.installer, installer); !w.ok()) {
        return failed_write("Impossible d’écrire l’installeur", w.error());
    }
    if (plan.program.empty()) {
        return AppError::message(
            "Impossible de localiser Mirelda : the running program's path could not be read");
    }
    std::error_code ec;
    fs::remove(plan.notice, ec);  // none, or one that stays: the next start reads the new one
    std::string script = TRY(relaunch_script_text(plan));
    if (auto w = write_file_atomically(plan.script, script); !w.ok()) {
        return failed_write("Script de relance impossible", w.error());
    }
    // setsid -f forks the script into a session of its own and returns at
    // once, so the script outlives the program and is not its child.
    platform::ProgramEnd started =
        platform::run_program(plan.setsid, {"-f", "/bin/sh", plan.script.string()}, std::chrono::seconds(10));
    if (!started.succeeded()) {
        return AppError::message(fmt::format("Impossible de lancer l’installeur : {} {}",
                                             plan.setsid.string(),
                                             started.how == platform::ProgramEnd::How::NotStarted
                                                 ? "could not be started"
                                                 : fmt::format("ended with code {}", started.exit_code)));
    }
    if (env.start_exit) env.start_exit();
    return ok();
}

Result<void> install_update(const platform::AppHandle& app, std::string_view version,
                            std::span<const std::uint8_t> download) {
    InstallEnvironment env;
    env.temp_folder = platform::temp_dir();
    if (auto made = platform::ensure_temp_dir(); !made.ok()) {
        return AppError::message(
            fmt::format("Impossible d’écrire l’installeur : {}", error_text(made.error())));
    }
    env.program = platform::executable_path();
    env.pid = platform::current_process_id();
    env.start_exit = [app] {
        auto started = platform::spawn_thread(platform::kDefaultStack, [app] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            if (app.valid()) app.exit(0);
            // When no loop took the request, the process ends here all the same.
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        });
        if (!started.ok())
            panic(fmt::format("the update's exit thread could not start: {}", error_text(started.error())));
    };
    return install_update_in(env, version, download);
}

}  // namespace mirelda::update
