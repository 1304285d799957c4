// The beginning and the end of the process: the initializer run before main,
// the main routine that assembles the application and runs its event loop,
// and the fatal start-up path.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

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

}  // namespace mirelda
