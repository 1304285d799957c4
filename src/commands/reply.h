// The replies of the commands: a JSON text on success, the failure's text
// (which the page receives as a JSON string) on failure.  Every command
// answers through these, exactly once.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/records/snapshot_reply.h"
#include "platform/args.h"
#include "platform/error.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// error_reply (an AppError as the reply's error: its text) comes with the
// Snapshot reply, records/snapshot_reply.h.

void reply_json_text(platform::Invocation& inv, std::string json_text);
// The value written as compact JSON; a value that cannot be written replies
// the writer's error text instead.
void reply_value(platform::Invocation& inv, const nlohmann::ordered_json& value);
void reply_null(platform::Invocation& inv);
// `text` is the failure the page receives (as a JSON string).
void reply_failure(platform::Invocation& inv, std::string text);
void reply_error(platform::Invocation& inv, const AppError& error);
void reply_arg_error(platform::Invocation& inv, const platform::ArgError& error);
// A JSON text, or the error's text; the text is handed on, never copied.
void reply_result(platform::Invocation& inv, Result<std::string> json_text);

// A command that changes what a view shows answers with the failure of its
// work, or with the Snapshot of `view`, built after the change with every
// lock released.
void reply_view_snapshot(platform::Invocation& inv, const Result<void>& work, const std::string& view);

}  // namespace mirelda
