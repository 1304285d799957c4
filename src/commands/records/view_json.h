// The JSON text of a view's Snapshot written while its rows are read: the
// snapshot and bootstrap commands answer with the whole library's list, and
// a record per item in between (about 17 MB for 100,000 items, each text
// its own allocation) would only be written once and thrown away.
#pragma once

#include <string>
#include <string_view>

#include "core/state.h"
#include "platform/result.h"

namespace mirelda {

// Byte for byte snapshot_to_json(build_snapshot(state, key)), with the same
// errors: build_snapshot's, or the JSON writer's for a text that is not
// valid UTF-8.
Result<std::string> view_snapshot_json(AppState& state, std::string_view key);

}  // namespace mirelda
