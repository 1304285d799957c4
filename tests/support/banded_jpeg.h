// A progressive JPEG of any size written straight from its coefficients, in a
// few hundred kilobytes of memory: 4:2:0 YCbCr, grey bands of two levels (the
// DC coefficients of the luma blocks), every AC coefficient zero.  A 13,000 ×
// 13,000 picture takes about half a megabyte on disk while a decoder must
// keep its whole-picture coefficient buffer (about 500 MB) to read it, which
// is what the memory tests and the decode-memory benchmark need.  No gtest
// here: the benchmarks use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace mirelda::test {

namespace banded_jpeg_detail {

// Entropy-coded bits, most significant first, with the 0xFF byte stuffing of JPEG.
class BitWriter {
  public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void put(std::uint32_t bits, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | ((bits >> i) & 1u));
            if (++filled_ == 8) flush_byte();
        }
    }
    // Pads the last byte with ones, as the standard says.
    void finish() {
        while (filled_ != 0) put(1, 1);
    }

  private:
    void flush_byte() {
        out_ += static_cast<char>(byte_);
        if (byte_ == 0xFF) out_ += '\0';
        byte_ = 0;
        filled_ = 0;
    }
    std::string& out_;
    std::uint8_t byte_ = 0;
    unsigned filled_ = 0;
};

inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

inline void segment(std::string& s, unsigned marker, const std::string& body) {
    s += '\xFF';
    s += static_cast<char>(marker);
    put16(s, static_cast<unsigned>(body.size() + 2));
    s += body;
}

// The DC table: category 0 in one bit ("0"), categories 1..11 in five
// ("10000" + category − 1).  The AC table: the fifteen end-of-band runs
// EOB0..EOB14 in four bits each, code r for EOBr.
inline std::string huffman_tables() {
    std::string dht;
    dht += '\x00';  // DC, table 0
    const std::uint8_t dc_counts[16] = {1, 0, 0, 0, 11};
    for (std::uint8_t n : dc_counts) dht += static_cast<char>(n);
    for (int s = 0; s <= 11; ++s) dht += static_cast<char>(s);
    dht += '\x10';  // AC, table 0
    const std::uint8_t ac_counts[16] = {0, 0, 0, 15};
    for (std::uint8_t n : ac_counts) dht += static_cast<char>(n);
    for (int r = 0; r <= 14; ++r) dht += static_cast<char>(r << 4);
    return dht;
}

inline void put_dc_difference(BitWriter& bits, int diff) {
    if (diff == 0) {
        bits.put(0, 1);
        return;
    }
    const unsigned magnitude = static_cast<unsigned>(diff < 0 ? -diff : diff);
    unsigned category = 0;
    while ((magnitude >> category) != 0) ++category;
    bits.put(0x10u + category - 1, 5);
    const int extra = diff < 0 ? diff + (1 << category) - 1 : diff;
    bits.put(static_cast<std::uint32_t>(extra), category);
}

// `blocks` blocks whose AC coefficients are all zero, as runs of end-of-band.
inline void put_empty_ac_scan(BitWriter& bits, std::uint64_t blocks) {
    while (blocks > 0) {
        const std::uint32_t run = static_cast<std::uint32_t>(blocks < 32767 ? blocks : 32767);
        unsigned r = 0;
        while ((run >> (r + 1)) != 0) ++r;
        bits.put(r, 4);
        bits.put(run - (1u << r), r);
        blocks -= run;
    }
    bits.finish();
}

}  // namespace banded_jpeg_detail

// The picture's luma blocks alternate between two grey levels in a
// chequer of bands whose number depends on `seed`, so that files of
// different seeds differ in their bytes and in their look (their visual
// hashes).  Width and height from 1 to 65,535; `seed` from 0.
inline std::string banded_progressive_jpeg(std::uint32_t width, std::uint32_t height, int seed) {
    using namespace banded_jpeg_detail;
    std::string jpeg = "\xFF\xD8";
    // One quantisation table of 8s: a DC coefficient d gives the level 128 + d.
    segment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\x08'));
    std::string sof;
    sof += '\x08';
    put16(sof, height);
    put16(sof, width);
    sof += '\x03';
    sof += std::string("\x01\x22\x00\x02\x11\x00\x03\x11\x00", 9);
    segment(jpeg, 0xC2, sof);
    segment(jpeg, 0xC4, huffman_tables());

    // The first scan: the DC coefficients of the three components, interleaved
    // in 16 × 16 units of four luma blocks and one block of each chroma.
    segment(jpeg, 0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10));
    const std::uint32_t units_x = (width + 15) / 16, units_y = (height + 15) / 16;
    // From 3 to 10 bands across and 2 to 8 down, the same at any size.
    const std::uint32_t band_x = std::max(1u, units_x * 2 / (3 + static_cast<std::uint32_t>(seed % 8)));
    const std::uint32_t band_y = std::max(1u, units_y * 2 / (2 + static_cast<std::uint32_t>(seed * 3 % 7)));
    auto level = [&](std::uint32_t bx, std::uint32_t by) {
        return (bx / band_x + by / band_y) % 2 == 0 ? 40 : -40;
    };
    {
        BitWriter bits(jpeg);
        int last_y = 0;
        for (std::uint32_t uy = 0; uy < units_y; ++uy) {
            for (std::uint32_t ux = 0; ux < units_x; ++ux) {
                for (std::uint32_t k = 0; k < 4; ++k) {
                    const int dc = level(ux * 2 + k % 2, uy * 2 + k / 2);
                    put_dc_difference(bits, dc - last_y);
                    last_y = dc;
                }
                put_dc_difference(bits, 0);  // Cb
                put_dc_difference(bits, 0);  // Cr
            }
        }
        bits.finish();
    }

    // Then one scan of AC coefficients 1..63 per component, over its own blocks.
    const std::uint64_t luma_blocks = std::uint64_t{(width + 7) / 8} * ((height + 7) / 8);
    const std::uint64_t chroma_blocks =
        std::uint64_t{((width + 1) / 2 + 7) / 8} * (((height + 1) / 2 + 7) / 8);
    for (int c = 1; c <= 3; ++c) {
        std::string sos = "\x01";
        sos += static_cast<char>(c);
        sos += std::string("\x00\x01\x3F\x00", 4);
        segment(jpeg, 0xDA, sos);
        BitWriter bits(jpeg);
        put_empty_ac_scan(bits, c == 1 ? luma_blocks : chroma_blocks);
    }
    jpeg += "\xFF\xD9";
    return jpeg;
}

}  // namespace mirelda::test
