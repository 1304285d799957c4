// How the process keeps its memory.  glibc gives every thread that allocates
// an arena of its own (up to eight per processor) and keeps what is freed in
// that arena for its next use: with many threads writing replies of 15 MB,
// the freed space stays in every arena and the resident size climbs to
// gigabytes.  The program bounds the number of arenas and, after a large
// reply, hands the free memory of every arena back to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mirelda::platform {

// A reply at least this large gives the memory it leaves back to the system
// once it has been handed over (release_free_memory).
inline constexpr std::size_t kLargeReply = std::size_t{4} * 1024 * 1024;

// Called once at start-up, before any other thread runs (main does it).
void bound_allocator_memory();

// Hands the free memory of every arena back to the system; for after a large
// reply, whose buffers were just freed.
void release_free_memory();

// The process's resident size in bytes (from /proc/self/statm), or none.
std::optional<std::uint64_t> resident_bytes();

// The largest resident size the process has had (VmHWM of
// /proc/self/status) in bytes, or none.
std::optional<std::uint64_t> peak_resident_bytes();

// Brings the peak resident size down to the present one (Linux's
// /proc/self/clear_refs), so that peak_resident_bytes measures what comes
// next; false when the system refuses.
bool reset_peak_resident();

}  // namespace mirelda::platform
