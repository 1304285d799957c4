#include "catalog/thumb_queue.h"

namespace mirelda {

// The queue and its workers come with the thumbnail commands; the thumbnails
// of a seeded library are made during the start itself.
void request_thumbnails(const platform::AppHandle&, const std::vector<std::int64_t>&) {}

void thumb_backfill(platform::AppHandle) {}

}  // namespace mirelda
