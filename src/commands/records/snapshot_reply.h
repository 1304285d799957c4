// The two ends of every command that answers with a Snapshot: the Snapshot's
// JSON as the reply, or the text of the error that ended the command.
#pragma once

#include <string>

#include "core/views/snapshot.h"
#include "platform/error.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// The failure reply of a command: the error's text (error_text).
std::string error_reply(const AppError& error);

// Sends the Snapshot as the command's reply, or the error through
// error_reply; a Snapshot that cannot be written as JSON sends the writer's
// error text instead.
void reply_snapshot(platform::Responder& responder, Result<Snapshot> outcome);

}  // namespace mirelda
