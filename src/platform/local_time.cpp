/*
 * Reads the system clock and turns instants into local calendar fields or text. Ordinary callers
 * go through localtime_r; signal_safe_local_timestamp instead adds a stored UTC offset and does
 * plain arithmetic. remember_utc_offset must therefore run first: until it has, the offset is 0
 * and the text shows UTC.
 */
#include "platform/local_time.h"

#include <time.h>

#include <atomic>
#include <chrono>

namespace mirelda::platform {

namespace {
std::atomic<long> g_utc_offset_seconds{0};  // written once before crash handlers run

LocalTime from_tm(const std::tm& t, int ms) {
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms};
}
}  // namespace

LocalTime local_now() {
    const auto now = std::chrono::system_clock::now();
    // Floor, not truncation, keeps the milliseconds within 0 to 999 even before the epoch: -0.25 s
    // becomes second -1 plus 750 ms.
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - second).count();
    return local_from_unix(second.time_since_epoch().count(), static_cast<int>(ms));
}

LocalTime local_from_unix(std::int64_t seconds, int millisecond) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return from_tm(tm, millisecond);
}

std::optional<LocalTime> try_local_from_unix(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return from_tm(tm, 0);
}

std::int64_t unix_seconds_now() {
    auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return s > 0 ? s : 0;
}

void remember_utc_offset() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Seconds east of UTC, 7200 for UTC+2. A later daylight-saving change is not seen until this
    // runs again.
    g_utc_offset_seconds.store(tm.tm_gmtoff);
}

void signal_safe_local_timestamp(char (&buf)[24]) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    write_local_timestamp(static_cast<std::int64_t>(ts.tv_sec) + g_utc_offset_seconds.load(),
                          static_cast<int>(ts.tv_nsec / 1000000), buf);
}

void write_local_timestamp(std::int64_t local_seconds, int millisecond, char (&buf)[24]) {
    // std::chrono's calendar is plain arithmetic: no lock, no allocation.
    const std::chrono::seconds local{local_seconds};
    // Rounds down so that the time of day is never negative: -1 gives day -1 and 23:59:59, on
    // 1969-12-31.
    const std::chrono::days days = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date{std::chrono::sys_days{days}};
    const std::chrono::hh_mm_ss<std::chrono::seconds> time{local - days};
    const int fields[] = {static_cast<int>(date.year()),
                          static_cast<int>(static_cast<unsigned>(date.month())),
                          static_cast<int>(static_cast<unsigned>(date.day())),
                          static_cast<int>(time.hours().count()),
                          static_cast<int>(time.minutes().count()),
                          static_cast<int>(time.seconds().count()),
                          millisecond};
    const int widths[] = {4, 2, 2, 2, 2, 2, 3};
    const char seps[] = {'-', '-', ' ', ':', ':', '.', '\0'};
    int pos = 0;
    for (int f = 0; f < 7; ++f) {
        int v = fields[f];
        // Digits are written from the right, which pads with zeros: 7 in width 2 gives "07".
        for (int k = widths[f] - 1; k >= 0; --k) {
            buf[pos + k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        pos += widths[f];
        // 17 digits and 7 separators fill the 24 bytes exactly; the last separator is the
        // terminating zero.
        buf[pos++] = seps[f];
    }
}

}  // namespace mirelda::platform
