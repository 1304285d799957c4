// The ISO base media box reader over bytes in memory: every level of boxes
// walked as the video-date and HEIF readers walk them, then the video-date
// walk itself.
#include "catalog/decode/bmff_boxes.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "catalog/decode/byte_source.h"
#include "catalog/video.h"

namespace {

using namespace mirelda;

constexpr unsigned kMaxDepth = 8;
constexpr unsigned kMaxBoxes = 4096;

void walk(ByteSource& source, std::uint64_t start, std::uint64_t end, unsigned depth, unsigned& boxes) {
    std::uint64_t at = start;
    while (at < end && boxes < kMaxBoxes) {
        std::optional<Box> box = read_box(source, at, end);
        if (!box) return;
        ++boxes;
        if (box->end() <= at || box->end() > end || box->payload() > box->end()) __builtin_trap();
        // Any box may hold children: try its payload, and after a full box's
        // version and flags.
        if (depth < kMaxDepth) {
            walk(source, box->payload(), box->end(), depth + 1, boxes);
            if (box->payload_size() >= 4) walk(source, box->payload() + 4, box->end(), depth + 1, boxes);
        }
        at = box->end();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource source{std::span<const std::uint8_t>(data, size)};
    unsigned boxes = 0;
    walk(source, 0, source.size(), 0, boxes);
    (void)read_box_header(source, 0, source.size());
    VideoDateScan scan;
    scan_video_boxes(source, 0, source.size(), 0, scan);
    return 0;
}
