// What runs around a handler's body: taking the calling window (before the
// arguments are read, handler_entry.h) and, for the commands with file work, handing
// the body to the runtime's blocking pool.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/reply.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// The calling window; when the window layer cannot supply it, its error has
// been replied and the handler stops.
std::optional<platform::AppHandle> take_window(platform::Invocation& inv);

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
