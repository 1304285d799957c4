// The window, the arguments and the blocking pool for the command handlers.
#include "commands/invocation.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/panic.h"

namespace mirelda {

namespace {

// The lead-in of a RuntimePool command, found by its name.
std::string_view lead_in_of(const std::string& name) {
    const CommandEntry* entry = match_command(name);
    return entry != nullptr ? entry->lead_in : std::string_view();
}

void require_declared(const platform::Invocation& inv, std::string_view key, ArgType type) {
    if (const CommandEntry* entry = match_command(inv.name)) {
        for (const ArgSpec& arg : entry->args) {
            if (arg.key == key && arg.type == type) return;
        }
    }
    panic(fmt::format(
        "command `{}` reads the argument `{}` as {}, which its entry in the command table does not declare",
        inv.name, key, arg_type_name(type)));
}

template <typename T>
std::optional<T> read_declared(platform::Invocation& inv, const char* key, ArgType type,
                               platform::ArgResult<T> (*reader)(const platform::Invocation&, const char*)) {
    require_declared(inv, key, type);
    platform::ArgResult<T> result = reader(inv, key);
    if (!result.ok()) {
        reply_arg_error(inv, result.error);
        return std::nullopt;
    }
    return std::move(result.value);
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

std::optional<std::string> read_text(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::Text, platform::arg_string);
}

std::optional<std::optional<std::string>> read_optional_text(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::OptionalText, platform::arg_optional_string);
}

std::optional<std::vector<std::string>> read_texts(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::TextList, platform::arg_string_list);
}

std::optional<std::int64_t> read_id(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::Id, platform::arg_i64);
}

std::optional<std::vector<std::int64_t>> read_ids(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::IdList, platform::arg_i64_list);
}

std::optional<bool> read_bool(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::Boolean, platform::arg_bool);
}

std::optional<std::uint32_t> read_size(platform::Invocation& inv, const char* key) {
    return read_declared(inv, key, ArgType::Size, platform::arg_u32);
}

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
    try {
        runtime.spawn_blocking([pending, body = std::move(body)] { pending->run(body); });
    } catch (const std::exception& e) {
        pending->fail(e.what());
    }
}

}  // namespace mirelda
