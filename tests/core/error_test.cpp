/*
 * Checks the text that AppError values give and how TRY passes a failure up to the caller. One
 * table of errors is read through error_text, format_app_error and the fmt formatter, which must
 * agree. The helpers half and quarter nest two calls to exercise TRY.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/result.h"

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
        // The sink starts with text in it, so overwriting instead of appending would fail.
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

Result<int> quarter(int v) {
    int h = TRY(half(v));
    return TRY(half(h));
}

TEST(ResultTry, PropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    // half(6) gives 3 and half(3) fails, so the error comes from the second TRY.
    auto r = quarter(6);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Impair.");
}

}  // namespace
}  // namespace mirelda
