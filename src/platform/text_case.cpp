#include "platform/text_case.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

#include "platform/utf8.h"

namespace mirelda::platform {

namespace {

// The C.UTF-8 locale's character tables; made once, never changed.
locale_t utf8_ctype() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// The code point at s[i], moving i past it; an invalid byte counts as U+FFFD.
char32_t decode(std::string_view s, std::size_t& i) {
    char32_t cp = 0;
    std::size_t len = utf8_decode(s, i, cp);
    if (len == 0) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t lower(char32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp;
    locale_t locale = utf8_ctype();
    if (locale == static_cast<locale_t>(nullptr)) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
}

bool is_cased(char32_t cp) {
    locale_t locale = utf8_ctype();
    if (locale == static_cast<locale_t>(nullptr)) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return iswupper_l(static_cast<wint_t>(cp), locale) || iswlower_l(static_cast<wint_t>(cp), locale);
}

// The case-ignorable characters that occur inside words: apostrophes, word
// joiners and combining marks.
bool is_case_ignorable(char32_t cp) {
    return cp == 0x27 || cp == 0x2E || cp == 0x3A || cp == 0x5E || cp == 0x60 || cp == 0xA8 || cp == 0xAD ||
           cp == 0xAF || cp == 0xB4 || cp == 0xB7 || cp == 0xB8 || cp == 0x2018 || cp == 0x2019 ||
           cp == 0x2024 || cp == 0x2027 || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x0300 && cp <= 0x036F) ||
           (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// A capital sigma is word-final when a cased letter comes before it and none
// after it, case-ignorable characters being passed over on both sides.
bool sigma_is_final(const std::vector<char32_t>& text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && is_case_ignorable(text[before - 1])) --before;
    if (before == 0 || !is_cased(text[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < text.size() && is_case_ignorable(text[after])) ++after;
    return after == text.size() || !is_cased(text[after]);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool plain = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) {
        for (char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return out;
    }
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size();) chars.push_back(decode(text, i));
    for (std::size_t k = 0; k < chars.size(); ++k) {
        char32_t cp = chars[k];
        if (cp == 0x130) {
            encode(U'i', out);
            encode(0x307, out);
        } else if (cp == 0x3A3) {
            encode(sigma_is_final(chars, k) ? 0x3C2 : 0x3C3, out);
        } else {
            encode(lower(cp), out);
        }
    }
    return out;
}

}  // namespace mirelda::platform
