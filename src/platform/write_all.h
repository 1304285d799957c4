// The one "write the whole buffer" loop of the program.  It calls nothing but
// write(2), so the crash reports may use it inside a signal handler.
#pragma once

#include <cstddef>

namespace mirelda::platform {

// write_all's answer when the system took no byte of a non-empty write:
// retrying could loop for ever, so it is a failure of its own.
inline constexpr int kWroteNothing = -1;

// Writes all `size` bytes of `data` to `fd`, repeating after a short or an
// interrupted write.  Returns 0 once everything is written, the errno of the
// write that failed, or kWroteNothing.  Async-signal-safe; errno is left as
// the last write set it.
int write_all(int fd, const void* data, std::size_t size) noexcept;

}  // namespace mirelda::platform
