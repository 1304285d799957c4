// Local-time reading and formatting.  The async-signal-safe variant uses the
// UTC offset taken when the crash handlers were installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

namespace mirelda::platform {

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};

LocalTime local_now();
// Converts seconds since the epoch to local calendar time.
LocalTime local_from_unix(std::int64_t seconds, int millisecond = 0);
// The same, or none when the instant has no local calendar time (its year
// does not fit).
std::optional<LocalTime> try_local_from_unix(std::int64_t seconds);
// Seconds since 1970-01-01 UTC, truncated; 0 for a clock at or before it.
std::int64_t unix_seconds_now();

// Remembers the current UTC offset for signal_safe_local_timestamp().
void remember_utc_offset();
// Writes "%Y-%m-%d %H:%M:%S.mmm" (23 bytes) into buf without locks or allocation.
void signal_safe_local_timestamp(char (&buf)[24]);
// The same text of a local time given as seconds since the epoch plus the
// UTC offset, years 0 to 9999; async-signal-safe as well.
void write_local_timestamp(std::int64_t local_seconds, int millisecond, char (&buf)[24]);

}  // namespace mirelda::platform
