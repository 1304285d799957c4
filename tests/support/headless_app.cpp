/*
 * Runs an application over the headless window layer on a thread of its own, and passes commands
 * in and events out. The constructor returns once the setup hook has run; stop(), which the
 * destructor calls too, ends the loop and joins the thread.
 */
#include "support/headless_app.h"

#include <stdexcept>

namespace mirelda::test {

HeadlessApp::HeadlessApp(platform::CommandHandler handler, platform::SetupHook setup) {
    platform::HeadlessBackend::Options options;
    options.exit_when_fed = false;
    auto backend = std::make_unique<platform::HeadlessBackend>(std::move(options));
    // Kept as a plain pointer because build() takes over the ownership below.
    backend_ = backend.get();
    platform::AppBuilder builder;
    builder.invoke_handler(std::move(handler));
    builder.setup([this, setup = std::move(setup)](platform::AppHandle h) {
        main_id_ = std::this_thread::get_id();
        if (setup) setup(h);
        // Last, so that main_id_ is set and the hook has finished before the constructor stops
        // waiting.
        ready_.set_value();
    });
    platform::AppContext ctx;
    ctx.windows.push_back(platform::WindowConfig{"main", "index.html", "Mirelda", 1280, 840, 960, 640});
    auto built = builder.build(std::move(ctx), std::move(backend));
    if (!built.ok()) throw std::runtime_error(error_text(built.error()));
    app_ = std::move(built).release_value();
    auto ready = ready_.get_future();
    loop_ = std::thread([this] { exit_code_ = app_->run(); });
    ready.wait();
}

HeadlessApp::~HeadlessApp() {
    stop();
}

std::future<HeadlessApp::Reply> HeadlessApp::invoke_async(const std::string& name,
                                                          const std::string& args_json) {
    return backend_->invoke(name, args_json);
}

HeadlessApp::Reply HeadlessApp::invoke(const std::string& name, const std::string& args_json) {
    auto f = invoke_async(name, args_json);
    // A command that never answers becomes a failed reply instead of hanging the test.
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return Reply{false, "<no reply within 10 s>"};
    }
    return f.get();
}

std::vector<HeadlessApp::Event> HeadlessApp::events_named(const std::string& name) const {
    std::vector<Event> out;
    for (auto& e : events())
        if (e.name == name) out.push_back(e);
    return out;
}

int HeadlessApp::stop(int code) {
    // Only the first call's code counts; later calls return the same stored result. The join comes
    // before exit_code_ is read, since the loop's thread writes it.
    if (!stopped_) {
        stopped_ = true;
        backend_->exit(code);
        loop_.join();
    }
    return exit_code_;
}

}  // namespace mirelda::test
