/*
 * Carries the process from the start-up log to the end of the event loop. pre_main_init, when it
 * runs, opens the log and leaves a flag that run_app reads so as not to rotate the log again.
 * run_app then sets up the crash hooks, the plugins, the command handler and the context, picks a
 * window layer from the launch options and hands the loop's result to the process end. A failed
 * build goes to fatal_startup_error, which exits with status 1.
 */
#include "app/run_app.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

#include "app/setup.h"
#include "commands/dispatcher.h"
#include "core/crash_reports.h"
#include "core/process_end.h"
#include "core/startup_log.h"
#include "platform/browser/browser_backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/env.h"
#include "platform/headless.h"
#include "platform/local_time.h"
#include "platform/threads.h"
#include "shell/app_context.h"
#include "version.h"

namespace mirelda {

namespace {

// The panic text in run_app spells this size out as 8MiB, so the two change together.
constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

// A script that cannot be opened gives no calls, just as an empty path does. A command without a
// blank after it gets "{}" as its arguments.
std::vector<platform::HeadlessBackend::Call> read_script(const std::string& path) {
    std::vector<platform::HeadlessBackend::Call> calls;
    if (path.empty()) return calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto space = line.find(' ');
        if (space == std::string::npos) {
            calls.push_back({line, "{}"});
        } else {
            calls.push_back({line.substr(0, space), line.substr(space + 1)});
        }
        // "wait-event <event> <text>": wait for that event with the text in its payload.
        constexpr std::string_view kWait = "wait-event";
        // The line was pushed above as an ordinary call and is rewritten in place: "wait-event
        // done a b" becomes name "done", text "a b". Without a text, args_json ends up empty
        // rather than "{}".
        if (platform::HeadlessBackend::Call& c = calls.back(); c.name == kWait) {
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            const auto second = rest.find(' ');
            c.name = rest.substr(0, second);
            c.args_json = second == std::string::npos ? "" : rest.substr(second + 1);
            c.wait_for_event = true;
        }
    }
    return calls;
}

// The window when there is a display, the browser mode otherwise or on request.
std::unique_ptr<platform::WindowBackend> make_backend(const LaunchOptions& options) {
    if (!options.headless) {
        if (!options.serve && platform::desktop_available()) return platform::make_desktop_backend();
        return platform::make_browser_backend(platform::BrowserOptions{});
    }
    platform::HeadlessBackend::Options o;
    o.feed = read_script(options.headless_script);
    o.on_reply = [](const platform::HeadlessBackend::Call& c, const platform::HeadlessBackend::Reply& r) {
        std::printf("reply %s %s %s\n", c.name.c_str(), r.ok ? "ok" : "error", r.text.c_str());
        // Stdout is fully buffered when it is a pipe or a file; the flush lets a reader there see
        // each line as it happens.
        std::fflush(stdout);
    };
    o.on_event = [](const platform::HeadlessBackend::Event& e) {
        std::printf("event %s %s\n", e.name.c_str(), e.payload.c_str());
        std::fflush(stdout);
    };
    return std::make_unique<platform::HeadlessBackend>(std::move(o));
}

}  // namespace

void pre_main_init() {
    // The exchange tests and sets the flag in one step, so a second call does nothing.
    if (pre_main_ran.exchange(true)) return;
    rotate_startup_log();
    std::int64_t seconds = platform::unix_seconds_now();
    log_raw_line(fmt::format("unix:{} lancement (avant main)", seconds));
    install_native_crash_filter();
}

void run_app(const LaunchOptions& options) {
    platform::set_current_thread_name("main");
    if (!pre_main_ran.load()) rotate_startup_log();
    log_line(fmt::format("Mirelda {} démarre ({}), exe {}", kVersion, "x86_64", platform::executable_path()));
    install_panic_hook();
    install_native_crash_filter();

    platform::AppBuilder builder;
    builder.plugin(platform::Plugin::Opener)
        .plugin(platform::Plugin::Dialog)
        .plugin(platform::Plugin::FileAccess)
        .plugin(platform::Plugin::Process)
        .plugin(platform::Plugin::Updater);
    builder.invoke_handler(dispatch_command);
    builder.setup(setup_app);

    shell::EmbeddedAssetTable table = shell::embedded_asset_table();
    platform::AppContext context;
    // The thread fills the local context by reference, so it has to be finished before context is
    // moved into build below.
    if (auto started = platform::run_thread_and_wait(
            kContextThreadStack, [&] { context = shell::make_app_context(table); }, "app-context");
        !started.ok()) {
        panic(fmt::format("unable to create thread with 8MiB stack: {}", started.error()));
    }

    auto built = builder.build(std::move(context), make_backend(options));
    // fatal_startup_error does not return, so release_value is reached only with a built
    // application.
    if (!built.ok()) fatal_startup_error(fmt::format("La fenêtre n'a pas pu s'ouvrir : {}", built.error()));
    std::unique_ptr<platform::App> app = std::move(built).release_value();
    end_process_after_loop(app->handle(), app->run());
}

void fatal_startup_error(std::string_view text) {
    fatal_error_started.store(true);
    log_line(fmt::format("ERREUR {}", text));
    show_error_box(fmt::format("Mirelda n'a pas pu démarrer.\n\n{}", text));
    std::fflush(stdout);
    // exit runs the static destructors but not those of the callers' locals, such as the builder
    // in run_app.
    std::exit(1);
}

}  // namespace mirelda
