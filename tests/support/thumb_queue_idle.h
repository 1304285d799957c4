// Waiting for the thumbnail queue in tests.  Its workers are detached and
// outlive the command that queued them, so a test that looks at the files of
// the library, or ends, first waits until no thumbnail is queued or being
// written.
#pragma once

#include <chrono>

#include "catalog/thumb_queue.h"
#include "support/test_env.h"

namespace mirelda::test {

inline bool thumb_queue_idle(const ThumbQueue& queue) {
    const ThumbQueueState s = queue.state();
    return s.requested.empty() && s.backfill.empty() && s.making.empty();
}

// Whether the process's queue becomes idle within `limit`.
inline bool thumb_queue_settles(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return eventually([] { return thumb_queue_idle(thumb_queue()); }, limit);
}

}  // namespace mirelda::test
