// A running application on the headless window layer, for tests that call
// commands exactly as the interface does: a name and a JSON text in, a JSON
// text or an error text out, events captured.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"

namespace mirelda::test {

class HeadlessApp {
  public:
    using Reply = platform::HeadlessBackend::Reply;
    using Event = platform::HeadlessBackend::Event;

    // Builds the app with these plug-ins, handler and setup hook, and runs its
    // loop on a thread of its own (the app's main thread).
    HeadlessApp(platform::CommandHandler handler, platform::SetupHook setup);
    ~HeadlessApp();

    std::future<Reply> invoke_async(const std::string& name, const std::string& args_json);
    // Waits up to 10 s for the reply.
    Reply invoke(const std::string& name, const std::string& args_json);
    std::vector<Event> events() const { return backend_->events(); }
    std::vector<Event> events_named(const std::string& name) const;
    bool wait_for_event(const std::function<bool(const Event&)>& pred,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return backend_->wait_for_event(pred, timeout);
    }
    bool wait_for_events(const std::string& name, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return backend_->wait_for_events(name, count, timeout);
    }
    // Puts a stand-in in place of the device-folder chooser (none: no chooser).
    void set_folder_chooser(platform::FolderChooser chooser) {
        backend_->set_folder_chooser(std::move(chooser));
    }
    platform::AppHandle handle() const { return app_->handle(); }
    std::thread::id main_thread_id() const { return main_id_; }
    // Ends the loop and returns its exit code.
    int stop(int code = 0);

  private:
    std::unique_ptr<platform::App> app_;
    platform::HeadlessBackend* backend_ = nullptr;
    std::thread loop_;
    std::thread::id main_id_;
    std::promise<void> ready_;
    int exit_code_ = -1;
    bool stopped_ = false;
};

}  // namespace mirelda::test
