// The window and the blocking pool for the command handlers.
#include "commands/invocation.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>

#include "commands/dispatcher.h"

namespace mirelda {

namespace {

// The lead-in of a RuntimePool command, found by its name.
std::string_view lead_in_of(const std::string& name) {
    const CommandEntry* entry = match_command(name);
    return entry != nullptr ? entry->lead_in : std::string_view();
}

// Holds the reply of one blocking job: whatever becomes of the job, the
// command is answered once.
class PendingReply {
  public:
    PendingReply(platform::Invocation inv, std::string_view lead_in, std::function<void()> before_reply)
        : inv_(std::move(inv)), lead_in_(lead_in), before_reply_(std::move(before_reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        // The runtime let go of the job without running it to its end.
        if (!answered_) fail("la tâche n'a pas été menée à son terme");
    }

    void finish(Result<std::string> outcome) {
        answered_ = true;
        settle();
        reply_result(inv_, std::move(outcome));
    }
    void fail(std::string_view reason) {
        answered_ = true;
        settle();
        if (lead_in_.empty()) return reply_failure(inv_, std::string(reason));
        reply_failure(inv_, fmt::format(fmt::runtime(lead_in_), reason));
    }
    void run(const BlockingBody& body) {
        try {
            finish(body());
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            fail("erreur inconnue");
        }
    }

  private:
    void settle() {
        if (before_reply_) std::exchange(before_reply_, nullptr)();
    }

    platform::Invocation inv_;
    std::string_view lead_in_;
    std::function<void()> before_reply_;
    bool answered_ = false;
};

}  // namespace

std::optional<platform::AppHandle> take_window(platform::Invocation& inv) {
    if (!inv.app.valid()) {
        reply_failure(inv, fmt::format("the calling window of command `{}` is not available", inv.name));
        return std::nullopt;
    }
    return inv.app;
}

void reply_from_blocking_pool(platform::Invocation& inv, BlockingBody body,
                              std::function<void()> before_reply) {
    std::string_view lead_in = lead_in_of(inv.name);
    platform::Runtime& runtime = inv.app.runtime();
    auto pending = std::make_shared<PendingReply>(std::move(inv), lead_in, std::move(before_reply));
    auto started = runtime.spawn_blocking([pending, body = std::move(body)] { pending->run(body); });
    if (!started.ok()) pending->fail(error_text(started.error()));
}

}  // namespace mirelda
