/*
 * Checks folder-name validation, path normalisation, joining under a root and LIKE escaping,
 * mostly through tables of input and expected text. A helper flattens each result into one tagged
 * string and two small builders produce the same shape, so a single comparison covers success or
 * failure as well as the exact value or message. The tests share only constants, so they can run
 * in any order.
 */
#include "core/files/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirelda {
namespace {

// Compared byte for byte with the returned text, so a change of wording on either side fails the
// tests.
constexpr const char* kBadLength = "Indiquez un nom de dossier (80 caractères maximum).";
constexpr const char* kReserved = "Ce nom est réservé.";
constexpr const char* kForbidden = "Le nom contient un caractère interdit.";
constexpr const char* kFinalDot = "Le nom ne peut pas finir par un point ou un espace.";
constexpr const char* kNoFolder = "Indiquez un dossier.";

// The result as one text: "ok:<value>" or "err:<message>".
template <typename T>
std::string outcome(const Result<T>& r) {
    if (r.ok()) return "ok:" + std::string(r.value());
    // Non-fatal: an error of another kind fails the test, yet its text is still returned for
    // comparison.
    EXPECT_TRUE(r.error().is_message());
    return "err:" + error_text(r.error());
}

// Here n counts copies, not bytes: 80 copies of "é" take 160 bytes in UTF-8. Zero or less gives an
// empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    std::string input;
    std::string expected;
};

std::string ok(const std::string& v) {
    return "ok:" + v;
}
std::string err(const char* m) {
    return std::string("err:") + m;
}

TEST(ValidateFolderName, Rules) {
    // Literals such as "a\x7F" "b" are split because a hex escape takes every hex digit that
    // follows, and b is one.
    const Case cases[] = {
        {"Vacances", ok("Vacances")},
        {"  Vacances \t", ok("Vacances")},
        {"\xC2\x85Vacances\xC2\x85", ok("Vacances")},  // U+0085 at the ends is white space
        {"", err(kBadLength)},
        {"  ", err(kBadLength)},
        {repeat("é", 80), ok(repeat("é", 80))},  // characters, not bytes
        {repeat("é", 81), err(kBadLength)},
        {repeat("a", 81), err(kBadLength)},
        {"Corbeille", err(kReserved)},
        {"À trier", err(kReserved)},
        {"corbeille", ok("corbeille")},
        {"à trier", ok("à trier")},
        {".mirelda", err(kReserved)},
        {".Mirelda", err(kReserved)},
        {".hidden", err(kReserved)},
        {"CON", err(kReserved)},
        {"con.txt", err(kReserved)},
        {"Lpt1", err(kReserved)},
        {"nul.tar.gz", err(kReserved)},
        {"com2", err(kReserved)},
        {"com3", ok("com3")},
        {"lpt9", ok("lpt9")},
        {"conX", ok("conX")},
        {"a\tb", err(kForbidden)},
        {"a|b", err(kForbidden)},
        {"a\xC2\x85"
         "b",
         err(kForbidden)},  // U+0085 inside
        {"a\xC2\x9F"
         "b",
         err(kForbidden)},
        {"a\x7F"
         "b",
         err(kForbidden)},
        {"a/b", err(kForbidden)},
        {"a\\b", err(kForbidden)},
        {"a:b", err(kForbidden)},
        {"a\"b", err(kForbidden)},
        {"a*b", err(kForbidden)},
        {"a<b>", err(kForbidden)},
        {"a?", err(kForbidden)},
        {"a\xC2\xA0"
         "b",
         ok("a\xC2\xA0"
            "b")},  // no-break space inside is allowed
        {"Vacances.", err(kFinalDot)},
        {"Vacances. ", err(kFinalDot)},
        {"a.b", ok("a.b")},
        // The reserved rule comes before the forbidden one, which comes before the final dot.
        {".a|", err(kReserved)},
        {"a|.", err(kForbidden)},
    };
    for (const auto& c : cases) {
        // The brackets make leading and trailing blanks visible in a failure message.
        EXPECT_EQ(outcome(validate_folder_name(c.input)), c.expected) << "input: [" << c.input << "]";
    }
}

// Outer blanks go first, then outer slashes, then each part is checked as a name. So " / " leaves
// no folder at all, while "/ /" leaves one blank part, which fails on length like the empty middle
// of "a//b".
TEST(ParseFolderPath, Normalises) {
    const Case cases[] = {
        {" /Vacances/ Italie /", ok("Vacances/Italie")},
        {"Vacances", ok("Vacances")},
        {"//a/b//", ok("a/b")},
        {"/", err(kNoFolder)},
        {"   ", err(kNoFolder)},
        {"", err(kNoFolder)},
        {" / ", err(kNoFolder)},
        {"a//b", err(kBadLength)},
        {"/ /", err(kBadLength)},
        {"a\\b", err(kForbidden)},
        {"À trier/x", err(kReserved)},
        {"x/Corbeille", err(kReserved)},
        {"a/.mirelda/b", err(kReserved)},
        {"a/b./c", err(kFinalDot)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(parse_folder_path(c.input)), c.expected) << "input: [" << c.input << "]";
    }
}

TEST(FolderDir, JoinsNormalisedParts) {
    auto dir = folder_dir("/lib", " Vacances/ Italie/");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir.value(), std::filesystem::path("/lib/Vacances/Italie"));
    EXPECT_EQ(folder_dir("/lib", "a").value(), std::filesystem::path("/lib/a"));

    // Joined as it stands, this path would name /lib itself, so an error is required.
    auto bad = folder_dir("/lib", "a/..");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(error_text(bad.error()), kReserved);  // ".." begins with a dot
}

TEST(EscapeLike, EscapesBackslashFirst) {
    EXPECT_EQ(escape_like("100%_a\\b"), "100\\%\\_a\\\\b");
    EXPECT_EQ(escape_like("Vacances/Italie"), "Vacances/Italie");
    EXPECT_EQ(escape_like(""), "");
    // Input \% must give \\\%. Escaping % first and backslashes second would give \\\\%, leaving
    // the % unescaped.
    EXPECT_EQ(escape_like("\\%"), "\\\\\\%");
}

}  // namespace
}  // namespace mirelda
