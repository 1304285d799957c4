/*
 * Converts between bytes and base64 text, strictly on the way in. Decoding first settles the
 * symbols, the length and the padding, and only then gathers bits, so the loop that builds the
 * output needs no checks of its own. Both directions share one alphabet, from which the reverse
 * table is computed at compile time.
 */
#include "update/base64.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace mirelda::update {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    // -1 marks a byte outside the alphabet, hence the signed element type. "=" stays at -1 too, so
    // one that stands before the last symbol is reported as an invalid symbol.
    for (auto& v : values) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}
constexpr std::array<std::int8_t, 256> kValues = make_values();

AppError invalid(std::string text) {
    return AppError::io_other(std::move(text));
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    // The symbols before the padding; padding only at the very end, making
    // the length a multiple of four.
    std::size_t symbols = text.size();
    while (symbols > 0 && text[symbols - 1] == '=') --symbols;
    for (std::size_t i = 0; i < symbols; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (kValues[byte] < 0) return invalid(fmt::format("Invalid symbol {}, offset {}.", byte, i));
    }
    std::size_t padding = text.size() - symbols;
    // One symbol over a group of four carries 6 bits, too few for a byte, so no padding could make
    // this length valid.
    if (symbols % 4 == 1) return invalid(fmt::format("Invalid input length: {}", symbols));
    std::size_t tail = symbols % 4;
    // "TWE=" has tail 3 and padding 1, and "TQ==" has tail 2 and padding 2; both add up to 4.
    // "TQ=" adds up to 3 and is refused.
    if (padding > 2 || (tail == 0 && padding != 0) || (tail != 0 && tail + padding != 4)) {
        return invalid("Invalid padding");
    }
    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t acc = 0;
    unsigned bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        // Old bits may run off the top of `acc`: at most 6 are still waiting here, and only the
        // low `bits` of them matter.
        acc = (acc << 6) | static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Bits left below the last whole byte must be zero (canonical form).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        // "TR==" ends here: T is 19 and R is 17, so after the first byte 4 bits remain with the
        // value 1. "TQ==" leaves 0000 and gives "M".
        auto byte = static_cast<unsigned char>(text[symbols - 1]);
        return invalid(fmt::format("Invalid last symbol {}, offset {}.", byte, symbols - 1));
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                          (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                          std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        // Two bytes left give three symbols and one "="; a single byte gives two symbols and "==".
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace mirelda::update
