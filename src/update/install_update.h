// Installing a verified update: the installer taken out of the download,
// written into the private temporary folder, the notice of an earlier
// update removed, the relaunch script written and started detached (its own
// session), then the program ends 1.2 s later so that the script can
// install and start it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "platform/result.h"
#include "platform/window.h"
#include "update/relaunch_script.h"

namespace mirelda::update {

inline constexpr std::string_view kNoticeFileName = "mirrelda-update-notice.txt";
inline constexpr std::string_view kScriptFileName = "mirrelda_update_relaunch.sh";

// Where the installation happens and how the program ends; install_update
// fills it from the running system, tests with stand-ins.
struct InstallEnvironment {
    std::filesystem::path temp_folder;
    std::filesystem::path program;
    std::uint32_t pid = 0;
    RelaunchPlan tools;  // pkexec, apt-get and setsid (its paths of files are filled here)
    std::size_t max_installer_bytes = std::size_t{512} << 20;
    // Started once the script runs; ends the program.
    std::function<void()> start_exit;
};

// The installer file's name for an update version.
std::string installer_file_name(std::string_view version);

Result<void> install_update_in(const InstallEnvironment& env, std::string_view version,
                               std::span<const std::uint8_t> download);

// With the running system: the private temporary folder, this program, its
// process id, and an exit thread that ends the application 1.2 s later.
Result<void> install_update(const platform::AppHandle& app, std::string_view version,
                            std::span<const std::uint8_t> download);

}  // namespace mirelda::update
