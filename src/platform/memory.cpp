#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>

namespace mirelda::platform {

namespace {

// Enough for the command pool, the blocking pool, the face workers and the
// server to allocate side by side without all waiting on one arena's lock.
// (Sending large blocks straight back to the system instead, with a fixed
// mmap threshold, makes every reply fault its pages in anew: writing a
// Snapshot of 100,000 items took twice as long.)
constexpr int kArenas = 4;

}  // namespace

void bound_allocator_memory() {
    // A hint: glibc refusing it leaves its default in force.
    (void)mallopt(M_ARENA_MAX, kArenas);
}

void release_free_memory() {
    (void)malloc_trim(0);  // returns whether anything was released; either is fine
}

std::optional<std::uint64_t> resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(statm >> size >> resident)) return std::nullopt;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return resident * static_cast<std::uint64_t>(page);
}

std::optional<std::uint64_t> peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::uint64_t kib = 0;
            if (!(status >> kib)) return std::nullopt;
            return kib * 1024;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace mirelda::platform
