#include "platform/text_case.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>

#include "platform/utf8.h"

namespace mirelda::platform {

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    // Most names are ASCII, whose lower case needs no tables.
    if (is_ascii(text)) return ascii_lower(text);
    // ICU would pass ill-formed bytes through; the platform's one rule for
    // them (one U+FFFD per invalid byte) applies first.
    const std::string valid = to_valid_utf8(text);
    if (valid.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // Beyond what ICU takes at once (2 GiB, no name comes near): ASCII
        // letters only, still one order for the same texts.
        return ascii_lower(valid);
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(valid.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: the same lower case whatever the user's language (no
    // Turkish or Lithuanian rules), with the final sigma decided by context.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())),
                              sink, nullptr, status);
    // ICU fails here only when memory runs out; the ASCII form keeps the
    // order defined.
    if (U_FAILURE(status)) return ascii_lower(valid);
    return out;
}

}  // namespace mirelda::platform
