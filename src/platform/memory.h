// How the process keeps its memory.  glibc gives every thread that allocates
// an arena of its own (up to eight per processor) and, once a large block has
// been freed, serves blocks of that size from the arenas instead of from the
// system: with many threads writing replies of 15 MB, the freed space stays in
// every arena and the resident size climbs to gigabytes.  The program bounds
// the arenas and sends large blocks back to the system once they are freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mirelda::platform {

// Blocks at least this large come straight from the system and go back to it
// when freed.
inline constexpr std::size_t kLargeBlock = 1024 * 1024;
// A reply at least this large gives the memory it leaves back to the system
// once it has been handed over (release_free_memory).
inline constexpr std::size_t kLargeReply = 4 * 1024 * 1024;

// Called once at start-up, before any other thread runs (main does it).
void bound_allocator_memory();

// Hands the free memory of every arena back to the system; for after a large
// reply, whose buffers were just freed.
void release_free_memory();

// The process's resident size in bytes (from /proc/self/statm), or none.
std::optional<std::uint64_t> resident_bytes();

}  // namespace mirelda::platform
