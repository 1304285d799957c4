/*
 * Starts the application and opens its photo library. pre_main_init begins the start-up log;
 * run_app then sets up logging and crash handling, builds the window application with setup_app as
 * its hook, and stays in the event loop until end_process_after_loop receives the exit code.
 * setup_app goes from settings to folder layout, catalogue, purge and seeding, and only then
 * registers the AppState that background threads share. A setup error goes to fatal_startup_error,
 * which never returns, so no later step runs on a library that is only partly open.
 */
#include "core/lib.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "catalog/thumb_queue.h"
#include "commands/dispatcher.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/files/trash.h"
#include "core/panic.h"
#include "core/process_end.h"
#include "core/seed.h"
#include "core/startup_log.h"
#include "core/state.h"
#include "faces/covers.h"
#include "faces/face_worker.h"
#include "platform/browser/browser_backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/env.h"
#include "platform/headless.h"
#include "platform/local_time.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/utf8.h"
#include "shell/app_context.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Splits each line at its first blank, so the JSON arguments may contain blanks themselves; a line
// with a name alone gets {} as its arguments. Empty lines and lines starting with # are skipped,
// and a file that cannot be opened gives an empty script.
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
    }
    return calls;
}

// The window when there is a display, the browser mode otherwise or on request.
std::unique_ptr<platform::WindowBackend> make_backend(const LaunchOptions& options) {
    // The headless layer wins over serve, and the display is looked for only when serve is off.
    if (!options.headless) {
        if (!options.serve && platform::desktop_available()) return platform::make_desktop_backend();
        return platform::make_browser_backend(platform::BrowserOptions{});
    }
    platform::HeadlessBackend::Options o;
    o.feed = read_script(options.headless_script);
    o.on_reply = [](const platform::HeadlessBackend::Call& c, const platform::HeadlessBackend::Reply& r) {
        std::printf("reply %s %s %s\n", c.name.c_str(), r.ok ? "ok" : "error", r.text.c_str());
        // Flushed line by line, so that a program reading through a pipe sees each reply as it
        // comes.
        std::fflush(stdout);
    };
    o.on_event = [](const platform::HeadlessBackend::Event& e) {
        std::printf("event %s %s\n", e.name.c_str(), e.payload.c_str());
        std::fflush(stdout);
    };
    return std::make_unique<platform::HeadlessBackend>(std::move(o));
}

// Settings step of the setup hook: the record in force, or the error that ends the start.
Result<AppConfig> settings_for_start() {
    if (auto library = platform::env_var_trimmed("MIRELDA_LIBRARY")) {
        // Stored settings are kept only when they already name this folder; otherwise the record
        // starts from its defaults, so choices made for another library do not follow. The result
        // is saved either way, so a later start without the variable opens the same folder.
        AppConfig record;
        record.libraryPath = *library;
        auto loaded = TRY(load_config());
        if (loaded && loaded->libraryPath == *library) {
            record = *loaded;
            record.libraryPath = *library;
        }
        normalize_config(record);
        TRY(save_config(record));
        return record;
    }
    auto loaded = TRY(load_config());
    if (loaded) {
        // Normalised in memory only: this path does not write the settings file.
        normalize_config(*loaded);
        return *loaded;
    }
    AppConfig record;
    record.libraryPath = default_library_path();
    TRY(save_config(record));
    return record;
}

// Trash purge and start-up seeding, on the hook's own connection.
Result<void> open_steps_after_catalog(const fs::path& root, db::Connection& catalog) {
    TRY(purge_old_trash(root, catalog));
    return seed_library(root, catalog);
}

}  // namespace

void pre_main_init() {
    // The exchange lets one caller through, so a second call cannot rotate the log again. run_app
    // reads the same flag.
    if (pre_main_ran.exchange(true)) return;
    rotate_startup_log();
    std::int64_t seconds = platform::unix_seconds_now();
    log_raw_line(fmt::format("unix:{} lancement (avant main)", seconds));
    install_native_crash_filter();
}

void run_app(const LaunchOptions& options) {
    platform::use_user_language_for_messages();
    platform::set_current_thread_name("main");
    // Rotating again after pre_main_init would move the line it has just written into the previous
    // run's log.
    if (!pre_main_ran.load()) rotate_startup_log();
    log_line(fmt::format("Mirelda {} démarre ({}), exe {}", shell::kVersion, "x86_64", platform::executable_path()));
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
    // The call waits for the thread to finish, so capturing the local table and context by
    // reference is sound, and context is filled before build takes it.
    if (auto err = platform::run_thread_and_wait(
            kContextThreadStack, [&] { context = shell::make_app_context(table); }, "app-context")) {
        panic("unable to create thread with 8MiB stack: " + *err);
    }

    auto [app, build_error] = builder.build(std::move(context), make_backend(options));
    if (!app) fatal_startup_error(fmt::format("La fenêtre n'a pas pu s'ouvrir : {}", build_error));
    // run() is an argument, so the whole event loop takes place before end_process_after_loop is
    // entered with its exit code.
    end_process_after_loop(app->handle(), app->run());
}

// The log line comes before the box because the box blocks until it is closed: the cause is then
// on disk even if the process is killed while the box is open.
void fatal_startup_error(std::string_view text) {
    fatal_error_started.store(true);
    log_line(fmt::format("ERREUR {}", text));
    show_error_box(fmt::format("Mirelda n'a pas pu démarrer.\n\n{}", text));
    std::fflush(stdout);
    std::exit(1);
}

std::string default_library_path() {
    fs::path home = platform::home_dir();
    fs::path pictures = home / "Images";
    // The first of these folders that exists wins: with Pictures and Mes images but no Images, the
    // library is Pictures/Mirelda. With none of them the path stays under Images. The error code
    // keeps an unreadable folder from throwing; it counts as absent.
    for (const char* name : {"Images", "Pictures", "Mes images"}) {
        std::error_code ec;
        if (fs::is_directory(home / name, ec)) {
            pictures = home / name;
            break;
        }
    }
    return platform::to_valid_utf8((pictures / "Mirelda").string());
}

std::string fatal_setup_message(const AppError& error) {
    std::string text = "La bibliothèque de photos n'a pas pu être ouverte : ";
    format_app_error(error, text);
    text += "\n\nRéglages lus dans : ";
    text += config_path().string();
    text += "\nSi la protection contre les ransomwares de Windows (Dispositif d'accès contrôlé aux dossiers) est "
            "active, autorisez Mirelda.";
    return text;
}

void setup_app(platform::AppHandle app) {
    log_line("initialisation, ouverture de la bibliothèque");
    db::Connection catalog;
    // std::exit does not unwind the stack, so the destructor of the local connection would not
    // run; it is closed by hand first. Since fatal_startup_error never returns, the code after
    // each fail call may rely on success.
    auto fail = [&](const AppError& error) {
        catalog.close();
        fatal_startup_error(fatal_setup_message(error));
    };

    auto settings = settings_for_start();
    if (!settings.ok()) fail(settings.error());
    AppConfig record = std::move(settings).release_value();
    fs::path root(record.libraryPath);

    if (auto r = ensure_library_layout(root); !r.ok()) fail(r.error());
    auto opened = db::open_catalog(db::catalog_path(root));
    if (!opened.ok()) fail(opened.error());
    catalog = std::move(opened).release_value();
    if (auto r = open_steps_after_catalog(root, catalog); !r.ok()) fail(r.error());

    log_line("bibliothèque ouverte");
    auto state = std::make_shared<AppState>(std::move(record), std::move(catalog));
    // Copied out now because state is moved into the registry just below and is null afterwards.
    std::string faces = state->settings.copy().faces;
    // A second registration is refused; the new state (and its connection) is then dropped.
    app.manage(std::move(state));

    // Background work starts after app.manage, since app_state panics when no AppState is
    // registered.
    if (faces == "on") start_face_worker(app);
    for (auto body : {&thumb_backfill, &build_missing_covers}) {
        // app and body are captured by value: the thread can outlive this call and the loop
        // variable.
        if (auto err = platform::spawn_thread(platform::kDefaultStack, [app, body] { body(app); })) {
            panic("failed to spawn thread: " + *err);
        }
    }
    log_line("démarrage terminé");
}

}  // namespace mirelda
