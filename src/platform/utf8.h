// UTF-8 checks and Unicode white-space trimming (small and table-free: the
// program only needs the White_Space property, which is a fixed short list).
#pragma once

#include <string>
#include <string_view>

namespace mirelda::platform {

// Decodes the code point that starts at s[i]: its length in bytes, or 0 when
// the bytes there are not valid UTF-8.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp);
bool is_valid_utf8(std::string_view s);
// Replaces every invalid sequence with U+FFFD.
std::string to_valid_utf8(std::string_view s);
// Trims characters with the Unicode White_Space property from both ends.
std::string trim_unicode_space(std::string_view s);

}  // namespace mirelda::platform
