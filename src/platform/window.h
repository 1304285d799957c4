// The window layer: what the program needs of a desktop web-view shell.
// Builder with plug-ins, one command handler, a setup hook run once on the
// main thread when the event loop is ready, events to the page, the state
// registry, and run() giving the exit code.  The backends (headless, desktop,
// browser) implement WindowBackend; nothing above src/platform/ knows which.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_choice.h"
#include "platform/local_files.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/state_registry.h"

namespace mirelda::platform {

enum class Plugin { Opener, Dialog, FileAccess, Process, Updater };

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

class AppHandle;

// The package record the program carries (name, semantic version, makers).
struct PackageInfo {
    std::string name;
    int version_major = 0;
    int version_minor = 0;
    int version_patch = 0;
    std::string authors;
    std::string description;
    std::string package_name;
};

// What the page may call of the window layer's own operations: these keys
// ("plugin:dialog|open"), from this window only, from the embedded page only.
// Every other "plugin:" name is refused before anything runs.
struct UiCapability {
    std::vector<std::string> operations;
    std::string window_label;
};

// The application's fixed configuration, as the window layer needs it.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    UiCapability capability;
    PackageInfo package;
    std::vector<std::string> bundle_icons;
    // Plug-in name to its settings object.
    nlohmann::ordered_json plugin_settings = nlohmann::ordered_json::object();
    // The default window icon as PNG bytes (empty: none).
    std::string_view icon_png;
    // The embedded interface files: key ("/index.html") to the file's bytes,
    // or none when the key is not in the table.
    std::function<std::optional<std::string>(std::string_view key)> asset;
    // The content-security policy sent with the interface files, given the
    // page's own origin and the origin under which local files are served.
    std::function<std::string(std::string_view app_origin, std::string_view file_origin)>
        content_security_policy;
    // The folder whose regular files the local-file scheme may serve (the
    // current library), or none while there is none.
    std::function<std::optional<std::string>(const AppHandle& app)> local_file_root;
    // Folders of that root of which the scheme serves only some sub-folders.
    std::vector<PrivateFolder> local_file_private;
};

// The reply channel of one command; the first reply wins, later ones are dropped.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string error_text) = 0;
};

class WindowBackend;

class App;

// What every backend shares: the state registry, the runtime, the command pool.
struct AppShared {
    StateRegistry registry;
    Runtime runtime;
    ThreadPool command_pool{"mirelda-command", 0, 512};
    // The backend while its application lives.  Threads that outlive the
    // application (workers still finishing) then find none instead of one
    // that was freed.
    std::shared_ptr<WindowBackend> current_backend() const {
        std::lock_guard lock(backend_mutex);
        return backend;
    }
    void set_backend(std::shared_ptr<WindowBackend> b) {
        std::lock_guard lock(backend_mutex);
        backend = std::move(b);
    }
    // The application whose loop runs; backends deliver the page's commands to it.
    std::atomic<App*> app{nullptr};

  private:
    mutable std::mutex backend_mutex;
    std::shared_ptr<WindowBackend> backend;
};

// A cheap, copyable handle to the running application, usable on any thread.
class AppHandle {
  public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {}

    template <typename T>
    std::shared_ptr<T> state() const {
        return shared_ ? shared_->registry.template try_get<T>() : nullptr;
    }
    template <typename T>
    bool manage(std::shared_ptr<T> value) const {
        return shared_->registry.manage(std::move(value));
    }
    Runtime& runtime() const { return shared_->runtime; }
    bool valid() const { return shared_ != nullptr; }

    // Sends an event to the page; delivered through the main loop.  A failure
    // to deliver is dropped.
    void emit(std::string_view event, const nlohmann::ordered_json& payload) const;
    // Ends the event loop with this exit code.
    void exit(int code) const;
    // Shows the chooser of a folder on a phone or portable device and waits
    // for the user's answer.  Blocks the calling thread: never call it on the
    // main thread, whose loop shows the chooser.
    FolderChoice choose_device_folder(const std::string& title) const;
    // The window layer's native window (the desktop's own services, such as
    // the share, need one); its error in the modes that have none.
    Result<void> native_window() const;
    // Queues `work` for the main thread, where it runs once, in order with
    // the other work queued; refused once the event loop has ended, and in
    // the modes without a main loop for such work (`work` is then let go
    // unrun).  Never waits for it.
    Result<void> run_on_main_thread(std::function<void()> work) const;

  private:
    std::shared_ptr<AppShared> shared_;
};

struct Invocation {
    std::string name;
    nlohmann::json args;  // the JSON object of arguments (anything else reads as no keys)
    AppHandle app;
    std::shared_ptr<Responder> responder;
};

// Returns true when it knows the command (it then replies by itself).
using CommandHandler = std::function<bool(Invocation&)>;
using SetupHook = std::function<void(AppHandle)>;

class WindowBackend {
  public:
    virtual ~WindowBackend() = default;
    // Builds what can fail before the loop runs.
    virtual Result<void> build(const AppContext& context, std::shared_ptr<AppShared> shared) = 0;
    // Runs the event loop: when ready, creates the declared windows, calls
    // `ready` once on the main thread, then serves until the loop ends.
    virtual int run(const std::function<void()>& ready) = 0;
    // Any thread.
    virtual void emit(std::string event, std::string payload_json) = 0;
    virtual void exit(int code) = 0;
    // Any thread: shows a folder chooser that offers locations outside the
    // local disks too (a phone through gvfs), on the main loop, without
    // blocking it; `done` gets the answer.
    virtual void choose_device_folder(std::string title, FolderChoiceDone done) = 0;
    // Any thread.  Only the desktop window has a native window and runs the
    // desktop's services on its main thread; the other backends refuse both.
    virtual Result<void> native_window() const;
    virtual Result<void> run_on_main_thread(std::function<void()> work);
};

class App;

class AppBuilder {
  public:
    AppBuilder& plugin(Plugin p);
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    // The built application, or the window layer's error.
    Result<std::unique_ptr<App>> build(AppContext context, std::unique_ptr<WindowBackend> backend);

  private:
    std::vector<Plugin> plugins_;
    CommandHandler handler_;
    SetupHook setup_;
};

class App {
  public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    int run();
    AppHandle handle() const { return AppHandle(shared_); }
    const std::vector<Plugin>& plugins() const { return plugins_; }
    const AppContext& context() const { return context_; }

    // Backends call this for every command the page sends, on any thread; the
    // arguments are read and the command runs on the command pool, never on
    // the main thread nor on the thread that delivered it.
    void deliver(std::string name, std::string args_json, const std::shared_ptr<Responder>& responder);

  private:
    friend class AppBuilder;
    App() = default;
    std::shared_ptr<AppShared> shared_;
    std::shared_ptr<WindowBackend> backend_;
    std::vector<Plugin> plugins_;
    CommandHandler handler_;
    SetupHook setup_;
    AppContext context_;
};

}  // namespace mirelda::platform
