// Helpers of the capture-date and video-date tests: a time-zone switch, file
// modification times set and read through std::filesystem, and the rows of
// the corpus's exiftool-dates.tsv.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace mirelda::test {

namespace fs = std::filesystem;

// Runs the rest of the scope in the time zone `tz` (a POSIX TZ value), then
// back in UTC, the zone of every test process.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;
};

inline void set_mtime_unix(const fs::path& file, std::int64_t unix_seconds) {
    const std::chrono::sys_seconds at{std::chrono::seconds{unix_seconds}};
    fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
}

// "%Y-%m-%dT%H:%M:%S" of an instant in UTC, computed by the standard library.
inline std::string utc_text(std::int64_t unix_seconds) {
    using namespace std::chrono;
    const sys_seconds at{seconds{unix_seconds}};
    const sys_days day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// The file's modification time as a date-time text in UTC (the tests' zone).
inline std::string mtime_text_utc(const fs::path& file) {
    using namespace std::chrono;
    const auto sys = file_clock::to_sys(fs::last_write_time(file));
    return utc_text(floor<seconds>(sys).time_since_epoch().count());
}

inline int current_utc_year() {
    using namespace std::chrono;
    return static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
}

// The rows of a tab-separated table with a header line, by column name.
inline std::optional<std::vector<std::map<std::string, std::string>>> read_tsv(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    auto split = [](const std::string& line) {
        std::vector<std::string> out;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t')) out.push_back(cell);
        return out;
    };
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const std::vector<std::string> names = split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = split(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// ExifTool's "YYYY:MM:DD HH:MM:SS" as a date-time text when it is exactly that
// form with a month 1..12, a day 1..31 and a year in [min_year, max_year].
inline std::optional<std::string> exiftool_date(const std::string& value, int min_year, int max_year) {
    if (value.size() != 19 || value[4] != ':' || value[7] != ':' || value[10] != ' ' || value[13] != ':' ||
        value[16] != ':') {
        return std::nullopt;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (value[i] < '0' || value[i] > '9') return std::nullopt;
    }
    const int year = std::stoi(value.substr(0, 4));
    const int month = std::stoi(value.substr(5, 2));
    const int day = std::stoi(value.substr(8, 2));
    if (year < min_year || year > max_year || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::string out = value;
    out[4] = '-';
    out[7] = '-';
    out[10] = 'T';
    return out;
}

}  // namespace mirelda::test
