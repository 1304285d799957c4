// Standard base64 (RFC 4648 alphabet, canonical "=" padding) as the update
// settings and the manifest's signatures carry it: the text of a whole
// minisign file, encoded.  Pure.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda::update {

// The decoded bytes, or an error whose text names the first fault: "Invalid
// symbol {}, offset {}.", "Invalid input length: {}", "Invalid last symbol
// {}, offset {}." or "Invalid padding" (symbols as their byte values).
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace mirelda::update
