// Where an outside program is looked for on this system: the folders of a
// PATH value, in order, then a fixed list of places (the Linux counterpart of
// the Windows `where` command and the usual install folders).  Reads only
// file information; keeps nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelda::platform {

// The places ffmpeg is installed to on Debian and by a local build, tried
// after PATH.
inline const std::vector<std::filesystem::path> kFfmpegFixedPaths = {"/usr/bin/ffmpeg",
                                                                     "/usr/local/bin/ffmpeg"};

// The first executable regular file (links followed) named `name` in a
// folder of `path_var` (":"-separated; empty and relative entries, which
// would name the working folder, are passed over), else the first of
// `fixed` that is one (also when there is no PATH value); none otherwise.
std::optional<std::filesystem::path> search_program(std::string_view name,
                                                    const std::optional<std::string>& path_var,
                                                    const std::vector<std::filesystem::path>& fixed);

}  // namespace mirelda::platform
