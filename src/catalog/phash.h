// The visual hash: a 64-bit difference hash of a photo's 9 × 8 grey miniature
// with the photo's pixel count, its stored form (columns `phash` and
// `pixels`), the index of the catalogue's live photos, and the search for the
// photo a new one duplicates.  Plain functions without state of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/decode/formats.h"
#include "catalog/decode/image.h"
#include "core/db/connection.h"
#include "platform/result.h"

namespace mirelda {

struct VisualHash {
    std::uint64_t hash = 0;
    std::uint64_t pixels = 0;  // width × height of the decoded photo
    bool operator==(const VisualHash&) const = default;
};

struct VisualIndexEntry {
    std::int64_t id = 0;
    std::uint64_t hash = 0;
    std::uint64_t pixels = 0;
};

// Catalogue rows first, in the order SQLite returned them, then the entries an
// import or a scan added, in the order added: best_visual_match's tie-break
// depends on it.
using VisualIndex = std::vector<VisualIndexEntry>;

// Two photos look the same when their hashes differ in at most this many bits.
inline constexpr int kVisualMatchBits = 5;

// The photo's visual hash; none for a video extension (mp4, mov, m4v, mkv,
// avi, webm: the file is not opened), a photo that cannot be decoded, or one
// narrower or lower than 2 pixels.  No EXIF orientation is applied.  A JPEG's
// rows go into the miniature as they are decoded (the same bits as
// visual_hash_of the whole picture, without holding it); every call keeps its
// buffers to itself, so any number of threads may hash at once.
std::optional<VisualHash> visual_hash(const std::filesystem::path& file);

// What else is made from the decode of visual_hash: a JPEG's rows as they
// are decoded (a start that answers false takes no row), any other photo's
// whole picture.  Only a decode that gave a hash is complete: a damaged JPEG
// may fail after some rows.
class PictureSink : public RowSink {
  public:
    // The picture, still counted in the budget by its decode's share, which
    // ends when visual_hash returns: the sink must not wait for a lock.
    virtual void picture(const DecodedImage& image) = 0;
};

// visual_hash, the decode shown to `also` too.
std::optional<VisualHash> visual_hash(const std::filesystem::path& file, PictureSink& also);

// The hash of a decoded image (at least 2 × 2): the steps of visual_hash
// after decoding.
VisualHash visual_hash_of(const DecodedImage& image);

// The stored form of a hash: 16 lower-case hexadecimal digits.
std::string phash_text(std::uint64_t hash);
// A stored hash read back: hexadecimal digits in either case, one optional
// leading "+", no value above 2^64 − 1; none for anything else.
std::optional<std::uint64_t> parse_phash(std::string_view text);

// The visual hashes of every live photo that has one.  The caller holds the
// catalogue lock.  A value of an unexpected storage class fails the load;
// rows whose phash does not parse or whose pixels is 0 or less are left out.
Result<VisualIndex> load_visual_index(db::Connection& db);

// True when the entry is a copy at least as large of a photo with this hash.
bool visual_match_qualifies(const VisualIndexEntry& entry, std::uint64_t hash, std::uint64_t pixels);

// Of the qualifying entries, the one with the most pixels (the last one in
// the index among equals); none when no entry qualifies.
const VisualIndexEntry* best_visual_match(const VisualIndex& index, std::uint64_t hash, std::uint64_t pixels);

}  // namespace mirelda
