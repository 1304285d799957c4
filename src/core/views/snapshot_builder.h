// build_snapshot: the Snapshot of one view, gathered under the catalogue lock
// from the catalogue, the folder tree on disk and the face counters.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/db/statement.h"
#include "core/state.h"
#include "core/views/snapshot.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Parses the key (its errors come before any lock), copies the settings under
// the settings lock, then under the catalogue lock gathers the counts, the
// folder counts, the view's media, the folder tree and the people.  The caller
// holds neither lock.  The first failure is returned; nothing is partly made.
Result<Snapshot> build_snapshot(const platform::AppHandle& app, std::string_view key);
Result<Snapshot> build_snapshot(AppState& state, std::string_view key);

// Takes the view's rows under the catalogue lock in place of the media list:
// the statement to step (none for the faces view) and the number of rows
// the counts give for it (0 when they do not say).
using MediaRowsSink = std::function<Result<void>(db::Statement* rows, std::size_t expected)>;

// build_snapshot with the view's rows handed to `media` (the Snapshot's
// media list stays empty), so that they can be written out as they are
// read.  The same statements under the same lock; the first failure is
// returned, the sink's among them.
Result<Snapshot> build_snapshot_with(AppState& state, std::string_view key, const MediaRowsSink& media);

}  // namespace mirelda
