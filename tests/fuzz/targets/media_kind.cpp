// Media-kind detection: a file name (the input's first line) and the file's
// first bytes (the rest).  The name goes through the extension and
// system-entry checks as the folder walks see it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/files/kinds.h"
#include "support/fuzz_input.h"

namespace {

// A name the input folder can hold: one component, not "." or "..", no
// longer than a file system takes.
bool usable_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda;
    fuzz::InputCutter input(data, size);
    const std::string_view name = input.until('\n');
    (void)is_system_entry(name);
    const std::string ext = lower_extension(std::filesystem::path(std::string(name)));
    (void)media_kind_for_extension(ext);
    const std::span<const unsigned char> head = input.rest();
    (void)is_tiff_header(head);
    (void)has_ftyp_brand(head, {"heic", "mif1", "crx "});
    (void)is_quicktime_atom(head);
    const std::filesystem::path file = fuzz::write_input_file(usable_name(name) ? name : "x.jpg", head);
    (void)detect_media_kind(file);
    std::filesystem::remove(file);
    return 0;
}
