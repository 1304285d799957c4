// The EXIF search in every container (JPEG, PNG, WebP, HEIF, TIFF), as the
// orientation and capture-date readers do it on a photo file.
#include "catalog/decode/exif_block.h"

#include <cstddef>
#include <cstdint>

#include "catalog/dates.h"
#include "catalog/decode/decode.h"
#include "catalog/decode/input_file.h"
#include "catalog/decode/tiff_directory.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda;
    const std::filesystem::path file = fuzz::write_input_file("photo.jpg", {data, size});

    InputFile in;
    if (in.open(file)) {
        if (std::optional<ByteSource> tiff = find_exif_tiff(in)) {
            if (std::optional<TiffReader> reader = TiffReader::open(*tiff))
                (void)reader->directory(reader->first_directory());
        }
    }
    (void)read_exif_orientation(file);
    (void)read_exif_date(file);
    (void)capture_date(file);
    return 0;
}
