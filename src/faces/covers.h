// Person covers: the thread that makes the missing cover images at start.
#pragma once

#include "platform/window.h"

namespace mirelda {

void build_missing_covers(platform::AppHandle app);

}  // namespace mirelda
