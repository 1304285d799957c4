// The update manifest reader: the body the maker's site serves, then the
// platform entry looked up in what it accepted, and the date check alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda::update;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    mirelda::Result<Manifest> manifest = parse_manifest(body);
    if (manifest.ok()) (void)entry_for_platform(manifest.value());
    (void)rfc3339_fault(body);
    return 0;
}
