// The desktop shell's own thumbnail of a video (a frame its thumbnail
// handlers make), asked for before ffmpeg.  This desktop offers the program
// none: the answer is "nothing" at once, and the caller goes on with ffmpeg.
#pragma once

#include <cstdint>
#include <filesystem>

namespace mirelda::platform {

// True when the shell wrote a thumbnail of `source`, at most `size` pixels on
// a side, to `thumb`.  Always false here, and nothing is written.
bool write_shell_thumbnail(const std::filesystem::path& source, const std::filesystem::path& thumb,
                           std::uint32_t size);

}  // namespace mirelda::platform
