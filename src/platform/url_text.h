// Percent-encoding of URL parts, as the window layer reads and writes them.
#pragma once

#include <string>
#include <string_view>

namespace mirelda::platform {

// Decodes every "%XX" (hexadecimal, either case); a "%" not followed by two
// hexadecimal digits stays as it is.  The result is raw bytes, not checked
// for UTF-8.
std::string percent_decode(std::string_view text);
// Encodes everything but ASCII letters, digits and "-_.!~*'()" (what a page's
// encodeURIComponent leaves), so that the text is one path component.
std::string percent_encode_component(std::string_view text);

}  // namespace mirelda::platform
