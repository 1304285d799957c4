#include "platform/local_time.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace mirelda::platform {

namespace {
std::atomic<long> g_utc_offset_seconds{0};  // written once before crash handlers run

LocalTime from_tm(const std::tm& t, int ms) {
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms};
}

// Days since the epoch to a civil date (Howard Hinnant's algorithm).
void civil_from_days(long z, int& y, int& m, int& d) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long yy = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

LocalTime local_now() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    long long secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    return local_from_unix(secs, static_cast<int>(ms - secs * 1000));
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

std::optional<std::int64_t> unix_from_local_text(const std::string& text) {
    std::tm tm{};
    int y, mo, d, h, mi, s;
    char tail;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) {
        return std::nullopt;
    }
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t t = mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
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
    g_utc_offset_seconds.store(tm.tm_gmtoff);
}

void signal_safe_local_timestamp(char (&buf)[24]) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    write_local_timestamp(static_cast<std::int64_t>(ts.tv_sec) + g_utc_offset_seconds.load(),
                          static_cast<int>(ts.tv_nsec / 1000000), buf);
}

void write_local_timestamp(std::int64_t local, int millisecond, char (&buf)[24]) {
    long days = static_cast<long>(local >= 0 ? local / 86400 : (local - 86399) / 86400);
    long rem = static_cast<long>(local - static_cast<long long>(days) * 86400);
    int y, m, d;
    civil_from_days(days, y, m, d);
    int fields[] = {y,
                    m,
                    d,
                    static_cast<int>(rem / 3600),
                    static_cast<int>(rem / 60 % 60),
                    static_cast<int>(rem % 60),
                    millisecond};
    const int widths[] = {4, 2, 2, 2, 2, 2, 3};
    const char seps[] = {'-', '-', ' ', ':', ':', '.', '\0'};
    int pos = 0;
    for (int f = 0; f < 7; ++f) {
        int v = fields[f];
        for (int k = widths[f] - 1; k >= 0; --k) {
            buf[pos + k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        pos += widths[f];
        buf[pos++] = seps[f];
    }
}

}  // namespace mirelda::platform
