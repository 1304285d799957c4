/*
 * Checks the date-time helpers against tables of known instants: the count of seconds in UTC, the
 * validity test, the strict parser and the two text forms. The seconds are checked twice, against
 * a literal number and through the week day they fall on. The parser's results are compared
 * through the formatter, so a fault in the formatter can show in the parser's test too. The tests
 * share no state and can run in any order.
 */
#include "core/time_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirelda {
namespace {

using platform::LocalTime;

// 1970-01-01 was a Thursday; the day of the week of any instant follows from
// its day count, so a wrong count shows as a wrong week day as well.
const char* week_day_of(std::int64_t unix_seconds) {
    // The table begins at Thursday because day 0 is one: the index is the number of days since
    // then, modulo 7.
    static const char* const kNames[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                         "Monday",   "Tuesday", "Wednesday"};
    // Division in C++ rounds toward zero, so negative seconds are shifted first to round down. For
    // -1 this gives (-1 - 86399) / 86400 = -1, the day before the epoch; a plain division would
    // give 0 and name Thursday.
    std::int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
    // The remainder of a negative number is negative or zero, hence the added 7: day -1 gives -1 +
    // 7 = 6, Wednesday, and day 7 gives 0 + 7, brought back to 0 by the second modulo.
    return kNames[((days % 7) + 7) % 7];
}

TEST(TimeText, SecondsOfUtcCountEveryCalendarDay) {
    struct Case {
        LocalTime t;
        std::int64_t seconds;
        const char* week_day;
    };
    // Pairs on both sides of an edge pin the leap rule: in 1900 and 2100 the 1st of March is 86400
    // seconds after the 28th of February. The last two entries about 2038 would differ by more
    // than one second if the count passed through a 32-bit integer.
    const std::vector<Case> cases = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0, "Thursday"},
        {{1969, 12, 31, 23, 59, 59, 0}, -1, "Wednesday"},
        {{1960, 1, 1, 0, 0, 0, 0}, -315619200, "Friday"},
        {{1900, 1, 1, 0, 0, 0, 0}, -2208988800, "Monday"},
        {{1900, 2, 28, 0, 0, 0, 0}, -2203977600, "Wednesday"},  // 1900 is not a leap year
        {{1900, 3, 1, 0, 0, 0, 0}, -2203891200, "Thursday"},
        {{1600, 2, 29, 0, 0, 0, 0}, -11670998400, "Tuesday"},
        {{1, 1, 1, 0, 0, 0, 0}, -62135596800, "Monday"},
        {{0, 2, 29, 0, 0, 0, 0}, -62162121600, "Tuesday"},  // year 0 is a leap year
        {{2000, 2, 29, 0, 0, 0, 0}, 951782400, "Tuesday"},
        {{2000, 3, 1, 0, 0, 0, 0}, 951868800, "Wednesday"},
        {{2023, 3, 1, 0, 0, 0, 0}, 1677628800, "Wednesday"},
        {{2024, 2, 29, 0, 0, 0, 0}, 1709164800, "Thursday"},
        {{2024, 12, 31, 23, 59, 59, 0}, 1735689599, "Tuesday"},
        {{2038, 1, 19, 3, 14, 7, 0}, 2147483647, "Tuesday"},  // the last second of 32-bit time
        {{2038, 1, 19, 3, 14, 8, 0}, 2147483648, "Tuesday"},
        {{2100, 2, 28, 0, 0, 0, 0}, 4107456000, "Sunday"},
        {{2100, 3, 1, 0, 0, 0, 0}, 4107542400, "Monday"},
        {{9999, 12, 31, 23, 59, 59, 0}, 253402300799, "Friday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(date_time_text(c.t));
        EXPECT_EQ(unix_seconds_of_utc(c.t), c.seconds);
        EXPECT_STREQ(week_day_of(unix_seconds_of_utc(c.t)), c.week_day);
    }
}

TEST(TimeText, ValidDatesFollowTheGregorianCalendar) {
    struct Case {
        LocalTime t;
        bool valid;
    };
    // Each field is tried just outside its range, and years are accepted from -32767 to 32767.
    const std::vector<Case> cases = {
        {{2024, 2, 29, 0, 0, 0, 0}, true},     {{2023, 2, 29, 0, 0, 0, 0}, false},
        {{2000, 2, 29, 0, 0, 0, 0}, true},     {{1900, 2, 29, 0, 0, 0, 0}, false},
        {{2100, 2, 29, 0, 0, 0, 0}, false},    {{1600, 2, 29, 0, 0, 0, 0}, true},
        {{0, 2, 29, 0, 0, 0, 0}, true},        {{2023, 2, 28, 0, 0, 0, 0}, true},
        {{2024, 1, 31, 0, 0, 0, 0}, true},     {{2024, 4, 30, 0, 0, 0, 0}, true},
        {{2024, 4, 31, 0, 0, 0, 0}, false},    {{2024, 6, 31, 0, 0, 0, 0}, false},
        {{2024, 9, 31, 0, 0, 0, 0}, false},    {{2024, 11, 31, 0, 0, 0, 0}, false},
        {{2024, 7, 31, 0, 0, 0, 0}, true},     {{2024, 8, 31, 0, 0, 0, 0}, true},
        {{2024, 12, 31, 0, 0, 0, 0}, true},    {{2024, 12, 32, 0, 0, 0, 0}, false},
        {{2024, 0, 1, 0, 0, 0, 0}, false},     {{2024, 13, 1, 0, 0, 0, 0}, false},
        {{2024, 1, 0, 0, 0, 0, 0}, false},     {{2024, -1, 1, 0, 0, 0, 0}, false},
        {{1969, 12, 31, 23, 59, 59, 0}, true}, {{2038, 1, 19, 3, 14, 8, 0}, true},
        {{9999, 12, 31, 23, 59, 59, 0}, true}, {{2024, 1, 1, 24, 0, 0, 0}, false},
        {{2024, 1, 1, 23, 60, 0, 0}, false},   {{2024, 12, 31, 23, 59, 60, 0}, false},  // no leap second
        {{2024, 1, 1, -1, 0, 0, 0}, false},    {{2024, 1, 1, 0, -1, 0, 0}, false},
        {{2024, 1, 1, 0, 0, -1, 0}, false},    {{2024, 1, 1, 0, 0, 0, 1500}, true},  // milliseconds unread
        {{-32767, 1, 1, 0, 0, 0, 0}, true},    {{32767, 12, 31, 0, 0, 0, 0}, true},
        {{32768, 1, 1, 0, 0, 0, 0}, false},    {{-32768, 1, 1, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // The trace formats the invalid entries as well, so date_time_text has to accept fields
        // out of range, such as month 13 or hour -1.
        SCOPED_TRACE(date_time_text(c.t));
        EXPECT_EQ(is_valid_date_time(c.t), c.valid);
    }
}

TEST(TimeText, ParsesOnlyExactValidTexts) {
    struct Case {
        const char* text;
        std::optional<LocalTime> want;
    };
    // The signed years keep the right length of 19 characters, so a check of the length alone
    // would let them through; a sign is refused where a digit belongs.
    const std::vector<Case> cases = {
        {"2024-02-29T12:34:56", LocalTime{2024, 2, 29, 12, 34, 56, 0}},
        {"0000-01-01T00:00:00", LocalTime{0, 1, 1, 0, 0, 0, 0}},
        {"1969-12-31T23:59:59", LocalTime{1969, 12, 31, 23, 59, 59, 0}},
        {"2038-01-19T03:14:08", LocalTime{2038, 1, 19, 3, 14, 8, 0}},
        {"9999-12-31T23:59:59", LocalTime{9999, 12, 31, 23, 59, 59, 0}},
        {"2023-02-29T12:00:00", std::nullopt},
        {"2100-02-29T12:00:00", std::nullopt},
        {"2024-04-31T12:00:00", std::nullopt},
        {"2024-13-01T00:00:00", std::nullopt},
        {"2024-01-01T24:00:00", std::nullopt},
        {"2024-01-01T23:59:60", std::nullopt},
        {"2024-01-01 00:00:00", std::nullopt},
        {"2024-1-01T00:00:00", std::nullopt},
        {"2024-01-01T00:00:0", std::nullopt},
        {"2024-01-01T00:00:000", std::nullopt},
        {"-024-01-01T00:00:00", std::nullopt},
        {"+024-01-01T00:00:00", std::nullopt},
        {"2024-01-01T0a:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<LocalTime> got = parse_date_time_text(c.text);
        // An ASSERT ends the test on a mismatch, so c.want surely holds a value when it is read
        // below.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            // The text has no milliseconds, so this comparison does not cover that field.
            EXPECT_EQ(date_time_text(*got), date_time_text(*c.want));
        }
    }
}

TEST(TimeText, TextsPadEveryField) {
    EXPECT_EQ(date_time_text({5, 1, 2, 3, 4, 5, 6}), "0005-01-02T03:04:05");
    // The milliseconds are cut off, not rounded: 999 of them leave the second at 59.
    EXPECT_EQ(date_time_text({2024, 12, 31, 23, 59, 59, 999}), "2024-12-31T23:59:59");
    // Milliseconds are padded to three digits, as 7 becomes .007; two digits fewer would read as
    // seven tenths.
    EXPECT_EQ(log_timestamp_text({2024, 2, 29, 0, 0, 0, 7}), "2024-02-29 00:00:00.007");
    EXPECT_EQ(log_timestamp_text({1969, 12, 31, 23, 59, 59, 999}), "1969-12-31 23:59:59.999");
}

}  // namespace
}  // namespace mirelda
