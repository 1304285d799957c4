// The beginning and the end of the process: the initializer run before main,
// the main routine that assembles the application and runs its event loop,
// the fatal start-up path, and the setup hook that opens the library.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/window.h"

namespace mirelda {

inline std::atomic<bool> pre_main_ran{false};

struct LaunchOptions {
    // Commands run one after the other by the headless window layer, one per
    // line: the command's name, a blank, its JSON arguments.
    std::string headless_script;
    // --headless-script given: the headless window layer, whatever the display.
    bool headless = false;
    // --serve: the browser mode even when there is a display.
    bool serve = false;
};

void pre_main_init();
[[noreturn]] void run_app(const LaunchOptions& options);
[[noreturn]] void fatal_startup_error(std::string_view text);
void setup_app(platform::AppHandle app);

// The library folder used when there are no usable settings and no MIRELDA_LIBRARY.
std::string default_library_path();
// "La bibliothèque de photos n'a pas pu être ouverte : ..." with the settings path.
std::string fatal_setup_message(const AppError& error);

}  // namespace mirelda
