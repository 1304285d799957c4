// A ZIP archive read in place from memory: the end of central directory
// record, the central directory in its order, each entry's local header, and
// the data of stored (method 0) and deflated (method 8) entries with their
// CRC-32 checked (zlib).  Every structure is read through a bounds-checked
// cursor.  ZIP64, multi-disk archives and encryption are refused.  The
// texts are the reader's own (English): "invalid Zip archive: {}",
// "unsupported Zip archive: {}", "i/o error: {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace mirelda::update {

// One entry ready to be read: its whole name and where its data lie.
struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::span<const std::uint8_t> compressed;
};

class ZipArchive {
  public:
    // The archive over `data`, which must outlive it.
    static Result<ZipArchive> open(std::span<const std::uint8_t> data);

    std::size_t entry_count() const { return records_.size(); }
    // The entry numbered `index` (from 0, in the central directory's order);
    // fails for a damaged local header, an encrypted entry or a method other
    // than stored and deflated.
    Result<ZipEntry> open_entry(std::size_t index) const;

    struct Record {
        std::string name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc32 = 0;
        std::uint32_t compressed_size = 0;
        std::uint32_t local_offset = 0;
        bool aes_extra = false;
    };

  private:
    std::span<const std::uint8_t> data_;
    std::vector<Record> records_;
};

// Appends the entry's decompressed data to `out` and compares their CRC-32
// with the entry's.  Stops with "entry larger than {} bytes" once more than
// `max_bytes` would come out (a small archive can inflate without bound).
// The failure texts: "Invalid checksum", "corrupt deflate stream",
// "incomplete deflate stream".
Result<void> read_entry_whole(const ZipEntry& entry, std::string& out, std::size_t max_bytes);

}  // namespace mirelda::update
