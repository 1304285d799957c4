// What every handler does with its invocation before and around its body:
// take the calling window, read the arguments one by one (the first that
// cannot be read is the reply), and, for the commands with file work, hand
// the body to the runtime's blocking pool.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "commands/reply.h"
#include "core/result.h"
#include "platform/args.h"
#include "platform/window.h"

namespace mirelda {

// The calling window; when the window layer cannot supply it, its error has
// been replied and the handler stops.
std::optional<platform::AppHandle> take_window(platform::Invocation& inv);

// The argument's value; when it cannot be read, the reader's error has been
// replied and the handler stops.
template <typename T>
std::optional<T> read_arg(platform::Invocation& inv, platform::ArgResult<T> result) {
    if (!result.ok()) {
        reply_arg_error(inv, result.error);
        return std::nullopt;
    }
    return std::move(result.value);
}

// The body of a RuntimePool command: a JSON text, or the failure.
using BlockingBody = std::function<Result<std::string>()>;

// Takes over the invocation, runs `body` on the runtime's blocking pool and
// replies its outcome from there.  A job that throws, or is dropped without
// running, replies the command's lead-in with the reason.  Returns at once.
void reply_from_blocking_pool(platform::Invocation& inv, BlockingBody body);

}  // namespace mirelda
