// The video date reader on a file of each extension it reads (the walk
// through an open file), and its date-text parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/video.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda;
    static constexpr std::string_view kNames[] = {"clip.mp4", "clip.MOV", "clip.m4v"};
    const std::filesystem::path file = fuzz::write_input_file(kNames[size % 3], {data, size});
    (void)video_date(file);
    (void)parse_video_date_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
