// Reply helpers shared by every command handler.
#include "commands/reply.h"

#include "commands/records/view_json.h"
#include "core/state.h"

namespace mirelda {

void reply_json_text(platform::Invocation& inv, std::string json_text) {
    inv.responder->resolve(std::move(json_text));
}

void reply_value(platform::Invocation& inv, const nlohmann::ordered_json& value) {
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::exception& e) {
        // A text that is not valid UTF-8, the one thing the writer refuses.
        return reply_failure(inv, e.what());
    }
    reply_json_text(inv, std::move(text));
}

void reply_null(platform::Invocation& inv) {
    reply_json_text(inv, "null");
}

void reply_failure(platform::Invocation& inv, std::string text) {
    inv.responder->reject(std::move(text));
}

void reply_error(platform::Invocation& inv, const AppError& error) {
    reply_failure(inv, error_reply(error));
}

void reply_arg_error(platform::Invocation& inv, const platform::ArgError& error) {
    reply_failure(inv, error.text);
}

void reply_result(platform::Invocation& inv, Result<std::string> json_text) {
    if (!json_text.ok()) return reply_error(inv, json_text.error());
    reply_json_text(inv, std::move(json_text).release_value());
}

void reply_view_snapshot(platform::Invocation& inv, const Result<void>& work, const std::string& view) {
    if (!work.ok()) return reply_error(inv, work.error());
    // Written as its rows are read; the same text and errors as reply_snapshot of build_snapshot.
    reply_result(inv, view_snapshot_json(app_state(inv.app), view));
}

}  // namespace mirelda
