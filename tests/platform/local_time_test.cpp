/*
 * Checks two ways from Unix seconds to a calendar date: one fills a structure of fields, the other
 * writes text straight into a caller's buffer, as a signal handler needs. Both run over one table
 * of instants and must give the same text.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mirelda::platform {
namespace {

// The tests run with TZ=UTC, so local time is UTC here.

std::string text_of(const LocalTime& t) {
    char buf[64];
    // Fixed widths with leading zeros make the texts sort in order of time for years of four
    // digits.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return buf;
}

struct Instant {
    std::int64_t seconds;
    // Counts forward from `seconds` even before 1970: -1 with 999 is one millisecond before the
    // epoch.
    int millisecond;
    const char* text;
};

// Edges where calendar arithmetic goes wrong: negative seconds, leap days, centuries with and
// without one, year ends, and both sides of the 32-bit limit.
const std::vector<Instant> kInstants = {
    {0, 0, "1970-01-01 00:00:00.000"},
    {-1, 999, "1969-12-31 23:59:59.999"},
    {-86400, 0, "1969-12-31 00:00:00.000"},
    {-86401, 0, "1969-12-30 23:59:59.000"},
    {-315619200, 0, "1960-01-01 00:00:00.000"},
    {-2203891201, 0, "1900-02-28 23:59:59.000"},  // 1900 has no 29 February
    {-2208988800, 0, "1900-01-01 00:00:00.000"},
    {-62135596800, 0, "0001-01-01 00:00:00.000"},
    {951782400, 1, "2000-02-29 00:00:00.001"},
    {951868799, 0, "2000-02-29 23:59:59.000"},
    {1677628799, 0, "2023-02-28 23:59:59.000"},
    {1709251199, 0, "2024-02-29 23:59:59.000"},
    {1719791999, 0, "2024-06-30 23:59:59.000"},
    {1735689599, 0, "2024-12-31 23:59:59.000"},
    {2147483647, 0, "2038-01-19 03:14:07.000"},
    {2147483648, 0, "2038-01-19 03:14:08.000"},
    {4107542399, 0, "2100-02-28 23:59:59.000"},
    {253402300799, 0, "9999-12-31 23:59:59.000"},
};

TEST(LocalTime, CalendarFieldsOfInstants) {
    for (const Instant& c : kInstants) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(local_from_unix(c.seconds, c.millisecond)), c.text);
        std::optional<LocalTime> t = try_local_from_unix(c.seconds);
        ASSERT_TRUE(t.has_value());
        // Only seconds are passed here, so the first 20 characters, through the dot, are kept and
        // the milliseconds are 000.
        EXPECT_EQ(text_of(*t), std::string(c.text).substr(0, 20) + "000");
    }
}

TEST(LocalTime, InstantsWhoseYearDoesNotFitHaveNoCalendarTime) {
    // About 292 billion years, more than an int can hold as a year.
    EXPECT_FALSE(try_local_from_unix(std::numeric_limits<std::int64_t>::max()).has_value());
    EXPECT_FALSE(try_local_from_unix(std::numeric_limits<std::int64_t>::min()).has_value());
}

TEST(LocalTime, SignalSafeTimestampWritesTheCalendarDate) {
    for (const Instant& c : kInstants) {
        SCOPED_TRACE(c.text);
        char buf[24];
        // Filled beforehand, so the final zero after 23 characters must come from the function
        // itself.
        std::fill(std::begin(buf), std::end(buf), 'x');
        write_local_timestamp(c.seconds, c.millisecond, buf);
        EXPECT_EQ(buf[23], '\0');
        EXPECT_EQ(std::string(buf), c.text);
    }
}

TEST(LocalTime, SignalSafeTimestampIsTheLocalTimeOfNow) {
    // Comes before the timestamp, since the usual local time functions may not be called in a
    // signal handler.
    remember_utc_offset();
    const std::string before = text_of(local_now());
    char buf[24];
    signal_safe_local_timestamp(buf);
    const std::string after = text_of(local_now());
    // Compared as text, which works because the format sorts by time.
    EXPECT_LE(before, std::string(buf));
    EXPECT_LE(std::string(buf), after);
}

}  // namespace
}  // namespace mirelda::platform
