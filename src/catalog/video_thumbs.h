// Thumbnails of videos: a still frame written at the thumbnail path.
#pragma once

#include <filesystem>
#include <optional>

namespace mirelda {

// The thumbnail path once a frame of `source` is written there, or none.
// Called by make_thumbnail after it has created the thumbnail folder.
std::optional<std::filesystem::path> make_video_thumbnail(const std::filesystem::path& source,
                                                          const std::filesystem::path& thumb);

}  // namespace mirelda
