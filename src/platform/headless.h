// The headless window layer: no window, a main loop of its own, a scripted
// feed of commands and captured events.  Used by the core's tests and by the
// program when there is nothing to show.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "platform/window.h"

namespace mirelda::platform {

class HeadlessBackend : public WindowBackend {
  public:
    struct Call {
        std::string name;
        std::string args_json;
        // Not a command: the feed waits for an event named `name` whose
        // payload holds the text `args_json`, emitted since the previous
        // command was sent, or after the event the previous wait met (a
        // script waits so for work that goes on after its command's reply).
        bool wait_for_event = false;
    };
    struct Reply {
        bool ok = false;
        std::string text;  // the JSON value, or the error text
    };
    struct Event {
        std::string name;
        std::string payload;
    };
    struct Options {
        std::vector<Call> feed;
        // End the loop (exit code 0) once every call of the feed has its reply.
        bool exit_when_fed = true;
        // Called on the main thread for each reply and event (the program prints them).
        std::function<void(const Call&, const Reply&)> on_reply;
        std::function<void(const Event&)> on_event;
        // Answers the device-folder chooser; without one there is no chooser.
        FolderChooser folder_chooser;
    };

    explicit HeadlessBackend(Options options);

    Result<void> build(const AppContext& context, std::shared_ptr<AppShared> shared) override;
    int run(const std::function<void()>& ready) override;
    void emit(std::string event, std::string payload_json) override;
    void exit(int code) override;
    // Runs the stand-in chooser on the main loop; without one the answer is
    // that no chooser can be shown.
    void choose_device_folder(std::string title, FolderChoiceDone done) override;
    // Puts a stand-in chooser in place of the current one (tests), any thread.
    void set_folder_chooser(FolderChooser chooser);

    // Sends a command as the page would, from any thread, once the loop runs.
    std::future<Reply> invoke(std::string name, std::string args_json);
    std::vector<Event> events() const;
    // Waits until an event matching `pred` has been captured.
    bool wait_for_event(const std::function<bool(const Event&)>& pred,
                        std::chrono::milliseconds timeout) const;
    // Waits until at least `count` events of this name have been captured.
    bool wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<std::string> windows() const;

  private:
    void call(const Call& c, std::function<void(const Reply&)> done);
    // Goes on with the feed once the event its waiting step asks for came.
    void check_wait();

    Options options_;
    std::shared_ptr<AppShared> shared_;
    std::vector<WindowConfig> declared_;

    MainLoop loop_;
    // Guards what tests read and set: the captured events, the windows and
    // the stand-in chooser.
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<std::string> windows_;
    // The feed's waiting step: the index of the wait and the first event it
    // may take (main loop only).
    std::function<void()> resume_feed_;
    std::size_t wait_index_ = 0;
    std::size_t events_at_send_ = 0;
};

}  // namespace mirelda::platform
