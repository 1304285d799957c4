// A program that installs the start-up log and crash reports as the real
// program does, then fails in the way its argument names, so that tests can
// check the log, the box text and the exit status from outside.
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/run_app.h"
#include "core/crash_reports.h"
#include "core/startup_log.h"
#include "platform/threads.h"

namespace {

__attribute__((constructor)) void before_main() {
    mirelda::pre_main_init();
}

volatile int* null_pointer = nullptr;

}  // namespace

int main(int argc, char** argv) {
    using namespace mirelda;
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "pre-main-twice") {
        pre_main_init();  // must change nothing
        return 0;
    }
    platform::set_current_thread_name("main");
    install_panic_hook();
    install_native_crash_filter();

    if (what == "panic") panic("invariant cassé");
    if (what == "thread-throw") {
        // An unnamed thread whose uncaught exception is not a text.
        MUST(platform::spawn_thread(platform::kDefaultStack, [] { throw 42; }));
        std::this_thread::sleep_for(std::chrono::seconds(30));
    }
    if (what == "segfault") *null_pointer = 1;
    if (what == "abort") std::abort();
    if (what == "raise-ill") std::raise(SIGILL);
    if (what == "fatal") fatal_startup_error("Disque absent.");
    if (what == "fatal-after-box") {
        show_error_box("première boîte");
        fatal_startup_error("Disque absent.");
    }
    if (what == "fatal-then-panic") {
        // A panic on another thread while the fatal path runs is secondary.
        fatal_error_started.store(true);
        MUST(platform::spawn_thread(
            platform::kDefaultStack, [] { panic("pendant l'erreur"); }, "worker"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fatal_startup_error("Disque absent.");
    }
    return 3;
}
