// The EXIF Orientation of a photo: tag 274 of the first image directory of
// the EXIF data that the container search finds.
#include <optional>

#include "catalog/decode/decode.h"
#include "catalog/decode/exif_block.h"
#include "catalog/decode/input_file.h"
#include "catalog/decode/tiff_directory.h"

namespace mirelda {
namespace {

constexpr std::uint16_t kOrientationTag = 274;

// The Orientation value of the first image directory, or none.
std::optional<std::uint32_t> orientation_in_tiff(ByteSource& source) {
    std::optional<TiffReader> tiff = TiffReader::open(source);
    if (!tiff) return std::nullopt;
    std::optional<std::vector<IfdEntry>> ifd0 = tiff->directory(tiff->first_directory());
    if (!ifd0) return std::nullopt;
    const IfdEntry* field = find_entry(*ifd0, kOrientationTag);
    if (field == nullptr) return std::nullopt;
    if (field->type != kTiffByte && field->type != kTiffShort && field->type != kTiffLong) return 1;
    if (field->count == 0) return 1;
    return tiff->first_unsigned(*field);
}

}  // namespace

std::uint32_t read_exif_orientation(const std::filesystem::path& file) {
    InputFile in;
    if (!in.open(file)) return 1;
    std::optional<ByteSource> source = find_exif_tiff(in);
    if (!source) return 1;
    return orientation_in_tiff(*source).value_or(1);
}

}  // namespace mirelda
