#pragma once

#include <cstddef>

namespace mirelda::platform {

// Appends the concatenated parts to the file (created when absent), using only
// async-signal-safe calls.
void signal_safe_append(const char* path, const char* const* parts, std::size_t count);

}  // namespace mirelda::platform
