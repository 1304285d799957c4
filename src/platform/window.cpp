#include "platform/window.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>

#include "platform/stop_signals.h"

namespace mirelda::platform {

void AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
    auto backend = shared_ ? shared_->current_backend() : nullptr;
    if (!backend) return;
    std::string text;
    try {
        text = payload.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // a payload that cannot be written is not sent
    }
    backend->emit(std::string(event), std::move(text));
}

void AppHandle::exit(int code) const {
    if (auto backend = shared_ ? shared_->current_backend() : nullptr) backend->exit(code);
}

namespace {

// The one answer of a chooser.  Should the backend let go of its callback
// without calling it (its loop ended while the chooser was open), the waiting
// thread still gets an answer instead of waiting for ever.
class ChoiceAnswer {
  public:
    ChoiceAnswer() = default;
    ChoiceAnswer(const ChoiceAnswer&) = delete;
    ChoiceAnswer& operator=(const ChoiceAnswer&) = delete;
    ~ChoiceAnswer() { give({FolderChoice::Outcome::Failed, "", "la fenêtre s'est fermée avant la réponse"}); }
    std::future<FolderChoice> future() { return promise_.get_future(); }
    void give(FolderChoice choice) {
        if (!given_.exchange(true)) promise_.set_value(std::move(choice));
    }

  private:
    std::promise<FolderChoice> promise_;
    std::atomic<bool> given_{false};
};

}  // namespace

FolderChoice AppHandle::choose_device_folder(const std::string& title) const {
    auto backend = shared_ ? shared_->current_backend() : nullptr;
    if (!backend) {
        return {FolderChoice::Outcome::NoChooser, "", "aucune fenêtre n'est ouverte"};
    }
    // Only the callback holds the answer, so that dropping it answers too.
    auto answer = std::make_shared<ChoiceAnswer>();
    std::future<FolderChoice> chosen = answer->future();
    backend->choose_device_folder(title, [answer](FolderChoice c) { answer->give(std::move(c)); });
    answer.reset();
    return chosen.get();
}

Result<void> AppHandle::native_window() const {
    auto backend = shared_ ? shared_->current_backend() : nullptr;
    if (!backend) return AppError::io_other("aucune fenêtre n'est ouverte");
    return backend->native_window();
}

Result<void> AppHandle::run_on_main_thread(std::function<void()> work) const {
    auto backend = shared_ ? shared_->current_backend() : nullptr;
    if (!backend) return AppError::io_other("la boucle principale est arrêtée");
    return backend->run_on_main_thread(std::move(work));
}

Result<void> WindowBackend::native_window() const {
    return AppError::io_other("ce mode n'a pas de fenêtre");
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the overrides keep the work they are given
Result<void> WindowBackend::run_on_main_thread(std::function<void()>) {
    return AppError::io_other("ce mode n'a pas de fil principal");
}

AppBuilder& AppBuilder::plugin(Plugin p) {
    plugins_.push_back(p);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context, std::unique_ptr<WindowBackend> backend) {
    std::unique_ptr<App> app(new App());
    app->shared_ = std::make_shared<AppShared>();
    app->backend_ = std::move(backend);
    app->shared_->set_backend(app->backend_);
    TRY(app->backend_->build(context, app->shared_));
    app->plugins_ = plugins_;
    app->handler_ = handler_;
    app->setup_ = setup_;
    app->context_ = std::move(context);
    return app;
}

App::~App() {
    if (shared_) shared_->set_backend(nullptr);
}

int App::run() {
    shared_->app.store(this);
    // A stop signal ends the loop as closing the window does.  Without the
    // watch the window runs all the same, and a signal ends the process on
    // the spot.
    auto stop_signals = StopSignalWatch::start([backend = backend_.get()] { backend->exit(0); });
    if (!stop_signals.ok())
        std::fprintf(stderr, "stop signals are not watched: %s\n", error_text(stop_signals.error()).c_str());
    int code = backend_->run([this] {
        if (setup_) setup_(handle());
    });
    return code;
}

void App::deliver(std::string name, std::string args_json, const std::shared_ptr<Responder>& responder) {
    auto submitted = shared_->command_pool.submit(
        [this, name = std::move(name), args_json = std::move(args_json), responder]() mutable {
            nlohmann::json args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
            if (args.is_discarded()) args = nullptr;
            args_json = std::string();  // the arguments' text is no longer needed while the command runs
            Invocation inv{name, std::move(args), handle(), responder};
            bool known = handler_ && handler_(inv);
            if (!known) responder->reject(fmt::format("Command {} not found", name));
        });
    // The page still gets its one answer: the command did not run.
    if (!submitted.ok()) responder->reject(error_text(submitted.error()));
}

}  // namespace mirelda::platform
