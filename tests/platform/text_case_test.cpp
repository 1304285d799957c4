#include "platform/text_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelda::platform {
namespace {

TEST(TextCase, LowerCasesEveryScript) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Vacances 2024", "vacances 2024"},
        {"ÉCOLE Été", "école été"},
        {"ΑΒΓ Ω", "αβγ ω"},
        {"ДОМ", "дом"},
        {"ẞ", "ß"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the first plane
        {"ǅ", "ǆ"},                                // a title-case letter
        {"İstanbul", "i\xCC\x87stanbul"},          // one capital, two lower-case characters
        {"ΟΔΟΣ", "οδος"},                          // a final sigma
        {"ΟΔΟΣ ΣΑΣ", "οδος σας"},
        {"ΣΑ", "σα"},  // not final: nothing before it
        {"Σ", "σ"},
        {"ΟΔΟΣ'", "οδος'"},              // an apostrophe is passed over
        {"caf\xE9", "caf\xEF\xBF\xBD"},  // an invalid byte
        {"123 !?", "123 !?"},
        // German: the sharp s has no single capital but its own, and stays.
        {"STRASSE Straße", "strasse straße"},
        // Turkish letters outside a Turkish locale: I gives a dotted i.
        {"I ı İ", "i ı i\xCC\x87"},
        // Combining marks are kept, after the letter they belong to.
        {"E\xCC\x81"
         "COLE",
         "e\xCC\x81"
         "cole"},
        {"ÅNGSTRÖM", "ångström"},
        // Where a capital sigma is final.
        {"ΣΣ", "σς"},
        {"ΑΣΑ", "ασα"},
        {"ΟΔΟΣ.", "οδος."},
        {"ΟΔΟΣ, ΣΑΣ!", "οδος, σας!"},
        {"ΟΔΟΣ1", "οδος1"},
        {"ΟΔΟΣ\xE2\x80\x99", "οδος\xE2\x80\x99"},  // U+2019
        {"ΟΔΟ'Σ", "οδο'ς"},                        // passed over before the sigma too
        {"ΑΣ'Α", "ασ'α"},                          // a letter after the apostrophe
        {"Σ'", "σ'"},
        {"'Σ", "'σ"},
        {"ΑΣ\xCC\x81", "ας\xCC\x81"},  // a combining acute after it
        {"Α\xCC\x81Σ", "α\xCC\x81ς"},  // and before it
        {"ΑΣ\xCC\x81Α", "ασ\xCC\x81α"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a cut-off character: one U+FFFD a byte
        // Every case-ignorable character is passed over, not only the usual
        // apostrophes and combining marks.
        {"ΟΔΟʼΣ", "οδοʼς"},                      // U+02BC, the modifier apostrophe
        {"ΑΣ\xEF\xBC\x87Α", "ασ\xEF\xBC\x87α"},  // U+FF07, the full-width apostrophe
        {"Α\xD6\xB0Σ", "α\xD6\xB0ς"},            // U+05B0, a Hebrew point
        // A modifier letter is both cased and case-ignorable: it is passed over.
        {"ʰΣ", "ʰσ"},
        {"ΑΣʰ", "αςʰ"},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace mirelda::platform
