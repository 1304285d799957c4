// Full-size previews of the photos the web view cannot show by itself (HEIC
// and HEIF, TIFF, BMP, camera raw files): one JPEG of quality 95 per item in
// .mirelda/previews, the whole photo upright at its own size, made once.  A
// non-empty file at the preview path is the finished preview; every preview
// is written under a temporary name and renamed into place, so a conversion
// that fails half-way leaves nothing that counts as one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mirelda {

// The preview of item `id` whose photo is `source`: the existing non-empty
// preview file, else a new one converted from the photo (HEIC and HEIF as
// decoded, the others turned by their EXIF orientation).  None when the photo
// cannot be decoded (written as "aperçus: {file} : {why}" on the standard
// error stream) or the preview cannot be written.  One process-wide lock
// serialises the check, the conversion and the writing of every preview, so
// no item is converted twice at once.
std::optional<std::filesystem::path> make_preview(const std::filesystem::path& library_root, std::int64_t id,
                                                  const std::filesystem::path& source);

}  // namespace mirelda
