/*
 * Ends a snapshot command with a single answer: each failure rejects and returns at once, so
 * resolve is reached only when both the Snapshot and its JSON text exist.
 */
#include "commands/records/snapshot_reply.h"

#include <utility>

#include "commands/records/snapshot_json.h"

namespace mirelda {

std::string error_reply(const AppError& error) {
    return error_text(error);
}

void reply_snapshot(platform::Responder& responder, Result<Snapshot> outcome) {
    if (!outcome.ok()) return responder.reject(error_reply(outcome.error()));
    Result<std::string> json = snapshot_to_json(std::move(outcome).release_value());
    if (!json.ok()) return responder.reject(error_reply(json.error()));
    responder.resolve(std::move(json).release_value());
}

}  // namespace mirelda
