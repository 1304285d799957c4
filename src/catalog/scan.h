// The library scan and repair: brings the catalogue in line with the library
// folder under the task "library".  Phase 1 adopts the media files the
// catalogue does not know (scan_adopt.h), phase 2 forgets the rows whose file
// is certainly gone (with their faces and the persons left without any),
// phase 3 (repair only) makes the missing thumbnails; then the unresolved
// duplicates are announced with `duplicates-found` and the thumbnail backfill
// starts.  Errors go to the standard error stream as "bibliothèque: {}".
// Never copies, moves or deletes a media file.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window.h"

namespace mirelda {

enum class ScanPhase { Adopt, Forget, Thumbs };

// Told after each file or row, with the item's number (counted across the
// phases), while the scan holds no lock.
using ScanObserver = std::function<void(ScanPhase phase, std::uint64_t item)>;

// The body of the scan's thread: returns at once when a scan is listed and not
// cancelled.  Takes every lock itself, one at a time, and none while it
// waits at a paused checkpoint.
void scan_library(const platform::AppHandle& app, bool repair, const ScanObserver& observer = {});

// Starts scan_library on a thread of its own and returns at once.
void start_library_scan(const platform::AppHandle& app, bool repair);

}  // namespace mirelda
