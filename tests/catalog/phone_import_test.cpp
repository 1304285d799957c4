// The expected name of a phone folder's copy, from the folder's display name.
// (The phone import itself is tested through its command, with a local folder
// reached as a file:// URI: tests/commands/import_commands_test.cpp.)
#include "catalog/phone_import.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelda {
namespace {

struct NameCase {
    const char* name;
    std::string display;
    std::string expected;
};

class SanitizeFolderName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitizeFolderName, GivesTheExpectedName) {
    EXPECT_EQ(sanitize_folder_name(GetParam().display), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeFolderName,
    ::testing::Values(NameCase{"plain", "DCIM", "DCIM"}, NameCase{"colon", "Photos: 2024", "Photos_ 2024"},
                      NameCase{"every_unfit_character", "a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j"},
                      NameCase{"control_characters",
                               std::string("x\x01y\x1Fz\x7F") + "\xC2\x80" + "\xC2\x9F" + "w", "x_y_z___w"},
                      NameCase{"accents_and_other_scripts_stay", "Été à Kyōto 京都 📷", "Été à Kyōto 京都 📷"},
                      NameCase{"white_space_trimmed_at_both_ends", " \u2003Vacances\u00A0 ", "Vacances"},
                      // A tab is a control character: replaced before the trim.
                      NameCase{"tab_replaced_not_trimmed", "\tVacances", "_Vacances"},
                      NameCase{"trailing_dots_removed", "Album...", "Album"},
                      NameCase{"space_uncovered_by_the_dots_stays", "Album .", "Album "},
                      NameCase{"inner_dots_stay", "v1.2 final", "v1.2 final"},
                      NameCase{"only_dots", "...", "telephone"}, NameCase{"only_spaces", "   ", "telephone"},
                      NameCase{"empty", "", "telephone"},
                      // Only the dots at the very end go: the space they uncover stays.
                      NameCase{"dots_and_spaces_mixed", " . . ", ". "}, NameCase{"only_a_slash", "/", "_"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(PhoneNote, IsTheTextOfTheSummary) {
    EXPECT_EQ(kPhoneNote.size(), 271u);
    // The copy of the phone's folder is the program's own on Linux.
    EXPECT_EQ(kPhoneNote.substr(0, 52), "Sur un téléphone, Mirelda copie d'abord le dossier");
    EXPECT_EQ(kPhoneNote.find("Windows"), std::string_view::npos);
}

}  // namespace
}  // namespace mirelda
