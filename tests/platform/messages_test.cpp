// The C library's texts in the language the environment names for messages,
// where the system has it, without the process's locale changing.
#include "platform/messages.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/error.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

constexpr const char* kFrench = "fr_FR.UTF-8";
const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

// Sets the locale variables of one case, the others unset; the test's own
// come back at the end.
class LocaleVariables {
  public:
    LocaleVariables() {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
        }
    }
    ~LocaleVariables() { only(saved_); }
    void only(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::map<std::string, std::string> saved_;
};

TEST(SystemMessages, FollowTheLanguageNamedForMessagesWhereTheSystemHasIt) {
    if (auto missing = test::french_messages_missing()) GTEST_SKIP() << *missing << ": case left out";
    const std::string english = fmt::format("{} (os error 28)", strerror(ENOSPC));
    const std::string french = "Aucun espace disponible sur le périphérique (os error 28)";
    struct Case {
        std::map<std::string, std::string> variables;
        std::string text;
    };
    const Case cases[] = {
        {{{"LC_ALL", kFrench}}, french},
        {{{"LC_MESSAGES", kFrench}, {"LANG", "C.UTF-8"}}, french},
        {{{"LANG", kFrench}}, french},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", kFrench}}, english},
        {{{"LC_MESSAGES", "C"}, {"LANG", kFrench}}, english},
        // A language the system does not have: the text stays as it is.
        {{{"LC_ALL", "zz_ZZ.UTF-8"}}, english},
        {{}, english},
    };
    LocaleVariables variables;
    for (const Case& c : cases) {
        variables.only(c.variables);
        SCOPED_TRACE(nlohmann::json(c.variables).dump());
        EXPECT_EQ(error_text(AppError::io_errno(ENOSPC)), c.text);
        EXPECT_EQ(error_text(AppError::io(std::make_error_code(std::errc::no_space_on_device))), c.text);
        // A kind alone is written without the code.
        EXPECT_EQ(error_text(AppError::io_kind(std::errc::no_space_on_device)),
                  c.text.substr(0, c.text.size() - std::string(" (os error 28)").size()));
    }
    variables.only({{"LC_ALL", kFrench}});
    EXPECT_EQ(error_text(AppError::io_errno(12345)), "Erreur inconnue 12345 (os error 12345)");
    // The process's locale stays C: its numbers, its JSON and its own
    // system texts are as before.
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C");
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 2.5);
    EXPECT_EQ(std::string(number), "2.5");
    EXPECT_EQ(nlohmann::json(2.5).dump(), "2.5");
    EXPECT_EQ(std::string(strerror(ENOSPC)) + " (os error 28)", english);
}

}  // namespace
}  // namespace mirelda
