// The TIFF reader over a block in memory: the header, the chain of image
// directories, the EXIF, GPS, interoperability and sub-image directories
// they point at, and every field's value.
#include "catalog/decode/tiff_directory.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/byte_source.h"

namespace {

using namespace mirelda;

constexpr std::uint16_t kPointerTags[] = {0x8769, 0x8825, 0xA005, 330};
constexpr std::size_t kMaxDirectories = 64;

void walk(TiffReader& tiff, ByteSource& source) {
    std::vector<std::uint64_t> todo{tiff.first_directory()};
    std::set<std::uint64_t> seen;
    while (!todo.empty() && seen.size() < kMaxDirectories) {
        const std::uint64_t at = todo.back();
        todo.pop_back();
        if (!seen.insert(at).second) continue;
        std::optional<std::vector<IfdEntry>> entries = tiff.directory(at);
        if (!entries) continue;
        for (const IfdEntry& e : *entries) {
            (void)tiff.value(e);
            std::optional<std::uint32_t> first = tiff.first_unsigned(e);
            for (std::uint16_t tag : kPointerTags) {
                if (e.tag == tag && first) todo.push_back(*first);
            }
        }
        // The offset of the next directory follows the entries.
        if (std::optional<std::vector<std::uint8_t>> next = source.read(at + 2 + entries->size() * 12, 4)) {
            ByteCursor c(*next, tiff.order());
            if (const std::uint32_t offset = c.u32(); offset != 0) todo.push_back(offset);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource source{std::span<const std::uint8_t>(data, size)};
    if (std::optional<TiffReader> tiff = TiffReader::open(source)) {
        walk(*tiff, source);
        (void)find_entry(tiff->directory(tiff->first_directory()).value_or(std::vector<IfdEntry>{}), 274);
    }
    return 0;
}
