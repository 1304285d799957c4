// Hand-made ZIP archives for the tests: each entry stored or deflated
// (zlib), with the faults the tests need (a wrong CRC-32, a cut deflate
// stream, an encryption flag, another method).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mirelda::test {

struct ZipItem {
    std::string name;
    std::string data;
    std::uint16_t method = 8;  // 0 stored, 8 deflated; any other is written as stored bytes
    std::uint16_t flags = 0;
    bool wrong_crc = false;
    std::size_t cut_compressed = 0;  // bytes dropped from the end of the compressed data
    bool garbage_deflate = false;
};

inline void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}

inline std::string raw_deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

inline std::string make_zip(const std::vector<ZipItem>& items) {
    std::string archive;
    std::string directory;
    for (const ZipItem& item : items) {
        std::string body = item.method == 8 ? raw_deflate(item.data) : item.data;
        if (item.garbage_deflate) body = std::string("\xff\xff\xff\xff\xff\xff", 6);
        if (item.cut_compressed) body.resize(body.size() - item.cut_compressed);
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        if (item.wrong_crc) crc ^= 1;
        auto offset = static_cast<std::uint32_t>(archive.size());
        auto header = [&](std::string& s, bool central) {
            put32(s, central ? 0x02014b50 : 0x04034b50);
            if (central) put16(s, 20);
            put16(s, 20);
            put16(s, item.flags);
            put16(s, item.method);
            put32(s, 0);  // time and date
            put32(s, crc);
            put32(s, static_cast<std::uint32_t>(body.size()));
            put32(s, static_cast<std::uint32_t>(item.data.size()));
            put16(s, static_cast<std::uint16_t>(item.name.size()));
            put16(s, 0);
            if (central) {
                put16(s, 0);  // comment
                put16(s, 0);  // disk
                put16(s, 0);  // internal attributes
                put32(s, 0);  // external attributes
                put32(s, offset);
            }
            s += item.name;
        };
        header(archive, false);
        archive += body;
        header(directory, true);
    }
    auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint16_t>(items.size()));
    put16(archive, static_cast<std::uint16_t>(items.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

// The start of a Debian package: the ar signature and a first member
// `debian-binary` holding "2.0\n", then `rest`.
inline std::string deb_bytes(const std::string& rest = "control.tar.xz  ...", bool gnu_name = false) {
    std::string name = gnu_name ? "debian-binary/" : "debian-binary";
    name.resize(16, ' ');
    std::string header = name + "0           0     0     100644  4         `\n";
    return "!<arch>\n" + header + "2.0\n" + rest;
}

}  // namespace mirelda::test
