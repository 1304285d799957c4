/*
 * Checks the text and system error number an AppError gives, and how TRY and MUST unwrap a Result.
 * TRY hands the error back to the caller, so it is exercised inside small functions that return a
 * Result themselves. MUST ends the process on an error, so its failure needs a death test.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/result.h"

namespace mirelda {
namespace {

TEST(AppErrorText, EachVariantWritesItsText) {
    struct Case {
        AppError error;
        std::string text;
    };
    const Case cases[] = {
        {AppError::message("Chemin invalide."), "Chemin invalide."},
        {AppError::io_errno(2), std::string(std::strerror(2)) + " (os error 2)"},
        {AppError::io_other("stream did not contain valid UTF-8"), "stream did not contain valid UTF-8"},
        {AppError::sqlite(5, "database is locked"), "database is locked"},
        {AppError::json("expected value", 3, 7), "expected value at line 3 column 7"},
        {AppError::json("invalid UTF-8 byte"), "invalid UTF-8 byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(c.error), c.text);
        // The sink starts with text in it to show that format_app_error appends.
        std::string sink = "avant : ";
        format_app_error(c.error, sink);
        EXPECT_EQ(sink, "avant : " + c.text);
        EXPECT_EQ(fmt::format("[{}]", c.error), "[" + c.text + "]");
    }
}

Result<int> half(int v) {
    if (v % 2 != 0) return AppError::message("Impair.");
    return v / 2;
}

// With 8 the halves are 4 and 2; with 6 the first gives 3 and the second TRY returns the error.
Result<int> quarter(int v) {
    int h = TRY(half(v));
    return TRY(half(h));
}

TEST(ResultTry, PropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    auto r = quarter(6);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Impair.");
}

Result<int> difference(int a, int b) {
    if (a < b) return AppError::message("Négatif.");
    return a - b;
}

// A braced list gives nothing to deduce T from, so callers name the type.
template <typename T>
Result<T> make(T value) {
    return value;
}

// Commas inside the expression: in the call's arguments and in a template's.
Result<int> through_commas(int a, int b) {
    int d = TRY(difference(a, b));
    // Angle brackets do not shield commas from the preprocessor, so the macro gets this expression
    // in several arguments. For 5 and 3, p is {2, 3} and the sum 5.
    std::pair<int, int> p = TRY(make<std::pair<int, int>>({d, b}));
    return p.first + p.second;
}

TEST(ResultTry, TakesAnExpressionWithCommas) {
    EXPECT_EQ(through_commas(5, 3).value(), 5);
    auto r = through_commas(3, 5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Négatif.");
}

TEST(ResultMust, YieldsTheValueOfWhatCannotFail) {
    EXPECT_EQ(MUST(difference(5, 3)), 2);
    std::pair<int, int> p = MUST(make<std::pair<int, int>>({1, 2}));
    EXPECT_EQ(p.second, 2);
}

TEST(ResultMustDeathTest, AFailurePanicsWithTheExpressionAndTheError) {
    // This style runs the test binary anew for the child process instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)MUST(difference(3, 5)), R"(panicked at .*error_test\.cpp:[0-9]+:[0-9]+:
MUST\(difference\(3, 5\)\) failed: Négatif\.)");
}

TEST(AppErrorCode, OnlyASystemErrorHasAnErrorNumber) {
    EXPECT_EQ(AppError::io_errno(ENOENT).os_code(), ENOENT);
    EXPECT_EQ(AppError::io(std::make_error_code(std::errc::file_exists)).os_code(), EEXIST);
    // The same condition as above, but given as a kind, carries no system number.
    EXPECT_EQ(AppError::io_kind(std::errc::file_exists).os_code(), 0);
    EXPECT_EQ(AppError::io_other("stream did not contain valid UTF-8").os_code(), 0);
    EXPECT_EQ(AppError::message("Chemin invalide.").os_code(), 0);
}

}  // namespace
}  // namespace mirelda
