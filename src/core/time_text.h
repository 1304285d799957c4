// Date-time texts of the catalogue, the settings and the replies: local time
// written "%Y-%m-%dT%H:%M:%S", without a zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace mirelda {

std::string date_time_text(const platform::LocalTime& t);
std::string now_text();
// "%Y-%m-%d %H:%M:%S.mmm", the timestamp of the start-up log.
std::string log_timestamp_text(const platform::LocalTime& t);

// A day of the proleptic Gregorian calendar, years -32767 to 32767, and a
// time from 00:00:00 to 23:59:59 (no leap second); the milliseconds are not
// looked at.
bool is_valid_date_time(const platform::LocalTime& t);
// The fields of a text that is exactly "%Y-%m-%dT%H:%M:%S" (19 characters,
// every field all digits) naming a valid date and time; none otherwise.
std::optional<platform::LocalTime> parse_date_time_text(std::string_view text);
// Seconds since 1970-01-01T00:00:00 UTC of a valid date and time
// (is_valid_date_time) read as UTC.
std::int64_t unix_seconds_of_utc(const platform::LocalTime& t);

}  // namespace mirelda
