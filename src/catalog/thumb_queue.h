// The thumbnail queue and its workers.
#pragma once

#include "platform/window.h"

namespace mirelda {

// The background backfill: makes the thumbnails that are missing.
void thumb_backfill(platform::AppHandle app);

}  // namespace mirelda
