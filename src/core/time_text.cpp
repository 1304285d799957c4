/*
 * Turns broken-down times into fixed-width texts and back, and counts the seconds from the epoch
 * to such a time read as UTC. Parsing checks the shape of the text, reads its digit fields, then
 * leaves the calendar to is_valid_date_time. The conversion to seconds checks nothing itself, so
 * its argument must already have passed that test.
 */
#include "core/time_text.h"

#include <fmt/format.h>

#include <chrono>

namespace mirelda {

namespace {

// The number written by `width` ASCII digits at `at`, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t width) {
    // There is no bounds check here: the caller must know that the text holds `at + width`
    // characters.
    int v = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        char c = text[i];
        // A sign is refused like any other non-digit, so -1 can never be a number that was read.
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::chrono::year_month_day date_of(const platform::LocalTime& t) {
    return std::chrono::year_month_day{std::chrono::year{t.year},
                                       std::chrono::month{static_cast<unsigned>(t.month)},
                                       std::chrono::day{static_cast<unsigned>(t.day)}};
}

}  // namespace

std::string date_time_text(const platform::LocalTime& t) {
    // The widths are minimums: a year above 9999 makes a longer text, which parse_date_time_text
    // refuses.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}

std::string now_text() {
    return date_time_text(platform::local_now());
}

std::string log_timestamp_text(const platform::LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.millisecond);
}

// For example, 2023-02-29 passes the range checks and is refused by ok(), which knows the leap
// years.
bool is_valid_date_time(const platform::LocalTime& t) {
    // std::chrono keeps a year, month or day outside its range as some other
    // value, so the ranges are checked first.
    if (t.year < static_cast<int>(std::chrono::year::min()) ||
        t.year > static_cast<int>(std::chrono::year::max()) || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > 31 || !date_of(t).ok()) {
        return false;
    }
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::optional<platform::LocalTime> parse_date_time_text(std::string_view text) {
    // The length is tested first, which keeps the indexing here and in digits_at inside the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    platform::LocalTime t{digits_at(text, 0, 4),
                          digits_at(text, 5, 2),
                          digits_at(text, 8, 2),
                          digits_at(text, 11, 2),
                          digits_at(text, 14, 2),
                          digits_at(text, 17, 2),
                          0};
    // A field with a non-digit is -1. The validity check refuses that for a month, day, hour,
    // minute or second, but year -1 is a real calendar year and has to be caught here.
    if (t.year < 0 || !is_valid_date_time(t)) return std::nullopt;
    return t;
}

std::int64_t unix_seconds_of_utc(const platform::LocalTime& t) {
    const std::chrono::sys_days day{date_of(t)};
    const std::chrono::sys_seconds at =
        day + std::chrono::hours{t.hour} + std::chrono::minutes{t.minute} + std::chrono::seconds{t.second};
    // 1970-01-02T00:01:00 gives 86400 + 60 = 86460; times before 1970 come out negative.
    return at.time_since_epoch().count();
}

}  // namespace mirelda
