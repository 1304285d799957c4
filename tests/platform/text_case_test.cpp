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
    };
    for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace mirelda::platform
