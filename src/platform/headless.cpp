/*
 * Runs the application without a window. Commands, whether from the scripted feed or from
 * invoke(), go to the App, and their replies come back through the main loop. Events given to
 * emit() are posted to the same loop, recorded under m_, and may release a feed step that waits
 * for one. The feed is a chain: a step starts only from the reply, or the matching event, of the
 * step before it. build() must come first, since commands need the shared state it stores.
 */
#include "platform/headless.h"

#include <atomic>
#include <thread>

namespace mirelda::platform {

namespace {

// Turns resolve() and reject() into one Reply; the first of them wins and later answers are
// dropped.
class HeadlessResponder : public Responder {
  public:
    explicit HeadlessResponder(std::function<void(HeadlessBackend::Reply)> done) : done_(std::move(done)) {}
    void resolve(std::string json_text) override { finish({true, std::move(json_text)}); }
    void reject(std::string error_text) override { finish({false, std::move(error_text)}); }

  private:
    void finish(HeadlessBackend::Reply r) {
        // exchange() returns the old value, so of two threads answering at once just one sees
        // false and goes on.
        if (replied_.exchange(true)) return;
        done_(std::move(r));
    }
    std::atomic<bool> replied_{false};
    std::function<void(HeadlessBackend::Reply)> done_;
};

}  // namespace

HeadlessBackend::HeadlessBackend(Options options) : options_(std::move(options)) {}

Result<void> HeadlessBackend::build(const AppContext& context, std::shared_ptr<AppShared> shared) {
    shared_ = std::move(shared);
    declared_ = context.windows;
    return ok();
}

void HeadlessBackend::call(const Call& c, std::function<void(const Reply&)> done) {
    App* app = shared_->app.load();
    // The lambda holds its own copies of the command and the callback, because the reply may come
    // after call() has returned.
    auto responder = std::make_shared<HeadlessResponder>([this, c, done = std::move(done)](Reply r) {
        // Replies reach the caller through the main loop, as a window's would.
        loop_.post([c, r = std::move(r), done] { done(r); });
    });
    app->deliver(c.name, c.args_json, responder);
}

int HeadlessBackend::run(const std::function<void()>& ready) {
    {
        std::lock_guard lock(m_);
        // A window labelled "main" with the URL "index.html" is listed as "main index.html".
        for (const auto& w : declared_) windows_.push_back(w.label + " " + w.url);
    }
    ready();

    // One call after the other: the next is sent when the previous has replied.
    auto send = std::make_shared<std::function<void(std::size_t)>>();
    *send = [this, weak = std::weak_ptr<std::function<void(std::size_t)>>(send)](std::size_t i) {
        if (i >= options_.feed.size()) {
            if (options_.exit_when_fed) loop_.quit(0);
            return;
        }
        const Call c = options_.feed[i];
        if (c.wait_for_event) {
            wait_index_ = i;
            resume_feed_ = [i, weak] {
                if (auto next = weak.lock()) (*next)(i + 1);
            };
            // The event may have been recorded before this step was reached, so the wait is tested
            // at once and not only on the next event.
            check_wait();
            return;
        }
        {
            std::lock_guard lock(m_);
            // Marked before the command is sent, so that an event emitted while it is still
            // working counts for a wait that follows.
            events_at_send_ = events_.size();
        }
        call(c, [this, c, i, weak](const Reply& r) {
            if (options_.on_reply) options_.on_reply(c, r);
            if (auto next = weak.lock()) (*next)(i + 1);
        });
    };
    (*send)(0);
    return loop_.run();
}

void HeadlessBackend::emit(std::string event, std::string payload_json) {
    loop_.post([this, e = Event{std::move(event), std::move(payload_json)}] {
        if (options_.on_event) options_.on_event(e);
        {
            std::lock_guard lock(m_);
            events_.push_back(e);
            cv_.notify_all();
        }
        // Called after the lock is released, since check_wait() takes m_ itself and a std::mutex
        // cannot be locked twice by one thread.
        check_wait();
    });
}

void HeadlessBackend::check_wait() {
    if (!resume_feed_) return;
    const Call& wait = options_.feed[wait_index_];
    bool met = false;
    {
        std::lock_guard lock(m_);
        for (std::size_t k = events_at_send_; k < events_.size() && !met; ++k) {
            met =
                events_[k].name == wait.name && events_[k].payload.find(wait.args_json) != std::string::npos;
            // A wait that follows looks at what came after this event.
            if (met) events_at_send_ = k + 1;
        }
    }
    if (!met) return;
    // Moved out and cleared before it runs: the next step may be another wait, which sets
    // resume_feed_ again, and clearing it afterwards would lose that wait.
    std::function<void()> resume = std::move(resume_feed_);
    resume_feed_ = nullptr;
    resume();
}

void HeadlessBackend::exit(int code) {
    loop_.quit(code);
}

void HeadlessBackend::choose_device_folder(std::string title, FolderChoiceDone done) {
    loop_.post([this, title = std::move(title), done = std::move(done)] {
        FolderChooser chooser;
        {
            std::lock_guard lock(m_);
            // Copied under the lock but called without it, so a chooser may use this object's
            // locking methods.
            chooser = options_.folder_chooser;
        }
        if (!chooser) return done({FolderChoice::Outcome::NoChooser, "", "aucune fenêtre dans ce mode"});
        done(chooser(title));
    });
}

void HeadlessBackend::set_folder_chooser(FolderChooser chooser) {
    std::lock_guard lock(m_);
    options_.folder_chooser = std::move(chooser);
}

std::future<HeadlessBackend::Reply> HeadlessBackend::invoke(std::string name, std::string args_json) {
    // Shared because std::function needs a callable that can be copied, which a promise cannot be.
    // The reply is delivered on the main loop, so blocking on the future there would keep it from
    // arriving.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    call(Call{std::move(name), std::move(args_json)}, [promise](const Reply& r) { promise->set_value(r); });
    return future;
}

std::vector<HeadlessBackend::Event> HeadlessBackend::events() const {
    std::lock_guard lock(m_);
    return events_;
}

bool HeadlessBackend::wait_for_event(const std::function<bool(const Event&)>& pred,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    // The search covers every recorded event, so one captured before the call counts too. `pred`
    // runs with m_ held and must not call methods that lock it.
    return cv_.wait_for(lock, timeout, [&] {
        for (const auto& e : events_)
            if (pred(e)) return true;
        return false;
    });
}

bool HeadlessBackend::wait_for_events(const std::string& name, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& e : events_)
            if (e.name == name) ++n;
        return n >= count;
    });
}

std::vector<std::string> HeadlessBackend::windows() const {
    std::lock_guard lock(m_);
    return windows_;
}

}  // namespace mirelda::platform
