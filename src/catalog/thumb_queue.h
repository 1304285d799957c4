// The thumbnail queue and its workers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace mirelda {

// Puts `ids` ahead of every other thumbnail work, in their order, and makes
// sure workers are running; each thumbnail made or found is announced with
// `thumb-ready`.
void request_thumbnails(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);

// The background backfill: makes the thumbnails that are missing.
void thumb_backfill(platform::AppHandle app);

}  // namespace mirelda
