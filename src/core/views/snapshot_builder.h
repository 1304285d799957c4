// build_snapshot: the Snapshot of one view, gathered under the catalogue lock
// from the catalogue, the folder tree on disk and the face counters.
#pragma once

#include <string_view>

#include "core/state.h"
#include "core/views/snapshot.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Parses the key (its errors come before any lock), copies the settings under
// the settings lock, then under the catalogue lock gathers the view's media,
// the folder counts, the folder tree, the counts and the people.  The caller
// holds neither lock.  The first failure is returned; nothing is partly made.
Result<Snapshot> build_snapshot(const platform::AppHandle& app, std::string_view key);
Result<Snapshot> build_snapshot(AppState& state, std::string_view key);

}  // namespace mirelda
