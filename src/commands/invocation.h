// What every handler does with its invocation before and around its body:
// take the calling window, read the arguments one by one as the command table
// declares them (the first that cannot be read is the reply), and, for the
// commands with file work, hand the body to the runtime's blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/reply.h"
#include "core/result.h"
#include "platform/args.h"
#include "platform/window.h"

namespace mirelda {

// The calling window; when the window layer cannot supply it, its error has
// been replied and the handler stops.
std::optional<platform::AppHandle> take_window(platform::Invocation& inv);

// The argument `key` of the command, read by the reader of its type; when it
// cannot be read, the reader's error has been replied and the handler stops.
// The key must be one that the command's entry in the command table declares
// with that type: a handler that reads anything else is a broken invariant
// (a panic), so the table stays the one list of what each command reads.
std::optional<std::string> read_text(platform::Invocation& inv, const char* key);
std::optional<std::optional<std::string>> read_optional_text(platform::Invocation& inv, const char* key);
std::optional<std::vector<std::string>> read_texts(platform::Invocation& inv, const char* key);
std::optional<std::int64_t> read_id(platform::Invocation& inv, const char* key);
std::optional<std::vector<std::int64_t>> read_ids(platform::Invocation& inv, const char* key);
std::optional<bool> read_bool(platform::Invocation& inv, const char* key);
std::optional<std::uint32_t> read_size(platform::Invocation& inv, const char* key);

// The body of a RuntimePool command: a JSON text, or the failure.
using BlockingBody = std::function<Result<std::string>()>;

// Takes over the invocation, runs `body` on the runtime's blocking pool and
// replies its outcome from there.  A job that throws, or is dropped without
// running, replies the command's lead-in with the reason.  `before_reply`,
// when given, runs once just before the reply, whichever it is.  Returns at
// once.
void reply_from_blocking_pool(platform::Invocation& inv, BlockingBody body,
                              std::function<void()> before_reply = {});

}  // namespace mirelda
