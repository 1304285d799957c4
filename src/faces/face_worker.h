// The face-analysis thread: started at most once at a time.
#pragma once

#include "platform/window.h"

namespace mirelda {

void start_face_worker(platform::AppHandle app);

}  // namespace mirelda
