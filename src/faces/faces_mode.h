// The user's control of the face analysis: the faces mode ("on", "pause",
// "off"), kept in the settings for the next start and applied at once
// through the face flags of AppState, and the request to analyse every photo
// again, keeping the persons and corrections or from nothing.  Neither waits
// for the face thread: the flags and the catalogue are all it reads.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// A mode other than exactly "on", "pause" or "off": "Mode inconnu.", nothing
// changed.  The settings are saved under their lock; when the save fails
// the flags, the task list and the thread stay as they were.
Result<void> set_faces_mode(const platform::AppHandle& app, std::string_view mode);

// Every live photo waits for analysis again; with `keep` false every face,
// every person and every file of the faces folder goes first.  Then the
// analysis runs, whatever the stored mode.
Result<void> rescan_faces(const platform::AppHandle& app, bool keep);

}  // namespace mirelda
