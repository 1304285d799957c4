// The search for a photo's EXIF data in its container, recognised by the
// first bytes: the "Exif" APP1 segment of a JPEG, the eXIf chunk of a PNG, the
// EXIF chunk of a WebP, the Exif item of a HEIF file, or a TIFF file itself.
// The orientation and the capture date read their fields from what it finds.
// Only the segments, chunks and boxes on the way are read.
#pragma once

#include <optional>

#include "catalog/decode/byte_source.h"
#include "catalog/decode/input_file.h"

namespace mirelda {

// The TIFF structure of the open file's EXIF data: a block taken into memory,
// or the file itself for a TIFF file (which must then outlive the source);
// none when there is none.  The file must be at its start.
std::optional<ByteSource> find_exif_tiff(InputFile& file);

}  // namespace mirelda
