/*
 * Reads a Zip archive held in memory. Opening searches for the end record, follows it to the
 * central directory and keeps one record for each entry; opening an entry goes through its local
 * header to the compressed bytes; reading copies or inflates them and compares the checksum. The
 * archive keeps a view of the caller's bytes, so that buffer must outlive it. Offsets and lengths
 * come from the archive itself and are checked against the data before use.
 */
#include "update/zip_reader.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

#include "catalog/decode/byte_cursor.h"

namespace mirelda::update {

namespace {

// Signatures as a little-endian read gives them: 0x04034b50 is the bytes 50 4b 03 04, which begin
// with "PK".
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
// The fixed part, without the comment: a signature of 4, four 16-bit fields, two 32-bit fields and
// the 16-bit comment length.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kAesExtraId = 0x9901;

AppError invalid(std::string_view detail) {
    return AppError::io_other(fmt::format("invalid Zip archive: {}", detail));
}
AppError unsupported(std::string_view detail) {
    return AppError::io_other(fmt::format("unsupported Zip archive: {}", detail));
}
AppError short_read() {
    return AppError::io_other("i/o error: failed to fill whole buffer");
}

// Where the end of central directory record starts: searched backwards from
// the end, over at most the longest comment.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> data) {
    if (data.size() < kEndRecordSize) return std::nullopt;
    std::size_t last = data.size() - kEndRecordSize;
    std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    // Testing before the decrement visits last down to first, both included, and lets an unsigned
    // index stop at zero. With 100 bytes it runs from 78 to 0. The match nearest the end wins.
    for (std::size_t at = last + 1; at-- > first;) {
        ByteCursor c(data.subspan(at, 4), ByteCursor::Order::Little);
        if (c.u32() == kEndOfDirectory) return at;
    }
    return std::nullopt;
}

bool has_aes_extra(std::span<const std::uint8_t> extra) {
    ByteCursor c(extra, ByteCursor::Order::Little);
    // Each extra field is an id, a size and that many bytes; fewer than four bytes left over
    // cannot hold another header and are ignored.
    while (c.remaining() >= 4) {
        std::uint16_t id = c.u16();
        std::uint16_t size = c.u16();
        if (id == kAesExtraId) return true;
        c.skip(size);
    }
    return false;
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> data) {
    auto end_at = find_end_record(data);
    if (!end_at) return invalid("Could not find EOCD");
    ByteCursor end(data.subspan(*end_at), ByteCursor::Order::Little);
    end.skip(4);
    std::uint16_t disk = end.u16();
    std::uint16_t directory_disk = end.u16();
    std::uint16_t entries_here = end.u16();
    std::uint16_t entries = end.u16();
    std::uint32_t directory_size = end.u32();
    std::uint32_t directory_offset = end.u32();
    std::uint16_t comment_length = end.u16();
    if (!end.ok()) return invalid("Could not find EOCD");
    // Only a comment longer than the data is refused; further bytes after the comment are
    // accepted.
    if (comment_length > end.remaining()) return invalid("Invalid EOCD comment length");
    if (disk != 0 || directory_disk != 0 || entries_here != entries) {
        return unsupported("Multi-disk ZIP files are not supported");
    }
    // These all-ones values mean that the real number is in a ZIP64 record. Refusing 0xFFFF also
    // keeps entries at 65534 or less, so the 16-bit loop counter below cannot wrap.
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        return unsupported("ZIP64 archives are not supported");
    }
    // Without this test the subtraction that sizes the directory view would wrap around.
    if (directory_offset > *end_at) return invalid("Invalid CDFH offset in EOCD");

    ZipArchive archive;
    archive.data_ = data;
    // The view stops where the end record starts, so no directory entry can reach into it.
    ByteCursor dir(data.subspan(directory_offset, *end_at - directory_offset), ByteCursor::Order::Little);
    for (std::uint16_t i = 0; i < entries; ++i) {
        // 46 bytes is the fixed part of a directory header; the name, extra field and comment
        // follow it.
        if (dir.remaining() < 46) return short_read();
        if (dir.u32() != kCentralHeader) return invalid("Invalid Central Directory header");
        Record r;
        dir.skip(4);  // versions
        r.flags = dir.u16();
        r.method = dir.u16();
        dir.skip(4);  // time, date
        r.crc32 = dir.u32();
        r.compressed_size = dir.u32();
        std::uint32_t size = dir.u32();
        std::uint16_t name_length = dir.u16();
        std::uint16_t extra_length = dir.u16();
        std::uint16_t comment = dir.u16();
        dir.skip(8);  // disk, attributes
        r.local_offset = dir.u32();
        auto name = dir.bytes(name_length);
        auto extra = dir.bytes(extra_length);
        dir.skip(comment);
        // The name and extra bytes are used only after this test, which follows the parts of
        // variable length.
        if (!dir.ok()) return short_read();
        // The uncompressed size serves only this test and is not kept; read_entry_whole limits the
        // output by its own maximum instead.
        if (r.compressed_size == 0xFFFFFFFF || size == 0xFFFFFFFF || r.local_offset == 0xFFFFFFFF) {
            return unsupported("ZIP64 archives are not supported");
        }
        r.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
        r.aes_extra = has_aes_extra(extra);
        archive.records_.push_back(std::move(r));
    }
    return archive;
}

Result<ZipEntry> ZipArchive::open_entry(std::size_t index) const {
    // An index out of range throws from at() instead of giving an error result.
    const Record& r = records_.at(index);
    // Bit 0 of the flags marks an encrypted entry.
    if (r.flags & 1) return unsupported("Password required to decrypt file");
    if (r.aes_extra) return AppError::io_other("The password provided is incorrect");
    // Method 0 is stored and 8 is deflate, the two that read_entry_whole handles.
    if (r.method != 0 && r.method != 8) return unsupported("Compression method not supported");
    if (r.local_offset > data_.size()) return short_read();
    ByteCursor local(data_.subspan(r.local_offset), ByteCursor::Order::Little);
    if (local.remaining() < 30) return short_read();
    if (local.u32() != kLocalHeader) return invalid("Invalid local file header");
    // With the signature this passes 26 of the 30 fixed bytes and leaves the two lengths. They are
    // read again here because the local extra field may differ in length from the directory's. The
    // compressed size and checksum come from the directory, since a local header may leave them
    // zero when they follow the data.
    local.skip(22);
    std::uint16_t name_length = local.u16();
    std::uint16_t extra_length = local.u16();
    local.skip(std::size_t{name_length} + extra_length);
    auto compressed = local.bytes(r.compressed_size);
    if (!local.ok()) return short_read();
    return ZipEntry{r.name, r.method, r.crc32, compressed};
}

Result<void> read_entry_whole(const ZipEntry& entry, std::string& out, std::size_t max_bytes) {
    // Output is appended, and start marks where this entry begins, so the limit and checksum leave
    // out what the caller already had. After a failure, out may still hold part of the entry.
    std::size_t start = out.size();
    auto too_large = [&] { return AppError::io_other(fmt::format("entry larger than {} bytes", max_bytes)); };
    if (entry.method == 0) {
        if (entry.compressed.size() > max_bytes) return too_large();
        out.append(reinterpret_cast<const char*>(entry.compressed.data()), entry.compressed.size());
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, which is how Zip stores it, without the zlib
        // header and trailer. The zeroed stream makes zlib use its default allocator.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return AppError::io_other("corrupt deflate stream");
        // Fed in one piece: the whole compressed data are in memory already.
        z.next_in = const_cast<Bytef*>(entry.compressed.data());
        z.avail_in = static_cast<uInt>(entry.compressed.size());
        int status = Z_OK;
        constexpr std::size_t kChunk = std::size_t{256} * 1024;
        while (status == Z_OK) {
            std::size_t produced = out.size() - start;
            if (produced >= max_bytes) {
                inflateEnd(&z);
                return too_large();
            }
            // The room never exceeds what is left of the limit: with a maximum of 300 KiB the
            // first pass gets 256 KiB and the second at most 44 KiB.
            std::size_t room = std::min(kChunk, max_bytes - produced);
            std::size_t before = out.size();
            out.resize(before + room);
            // Set again on each pass because the resize may have moved the buffer.
            z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            z.avail_out = static_cast<uInt>(room);
            status = inflate(&z, Z_NO_FLUSH);
            // Cuts off the part inflate did not fill: with 262144 bytes of room and 200000 left
            // over, 62144 stay.
            out.resize(before + room - z.avail_out);
            // The break leaves Z_BUF_ERROR in status, which ends as the incomplete-stream error
            // below. With input left, the next pass tries again with new room.
            if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // no more input, no end marker
            if (status == Z_BUF_ERROR) status = Z_OK;
        }
        // Released before the status is judged, so the error returns below need no cleanup of
        // their own.
        inflateEnd(&z);
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR ||
            status == Z_STREAM_ERROR) {
            return AppError::io_other("corrupt deflate stream");
        }
        if (status != Z_STREAM_END) return AppError::io_other("incomplete deflate stream");
    }
    // Computed over the uncompressed bytes for both methods. crc32_z takes a size_t length, so the
    // count needs no narrowing.
    auto crc = crc32_z(0L, reinterpret_cast<const Bytef*>(out.data() + start), out.size() - start);
    if (crc != entry.crc32) return AppError::io_other("Invalid checksum");
    return ok();
}

}  // namespace mirelda::update
