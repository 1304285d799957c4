#include "catalog/video_thumbs.h"

namespace mirelda {

// No frame grabber yet: every video stays without a thumbnail.
std::optional<std::filesystem::path> make_video_thumbnail(const std::filesystem::path&,
                                                          const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace mirelda
