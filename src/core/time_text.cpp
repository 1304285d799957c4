#include "core/time_text.h"

#include <fmt/format.h>

namespace mirelda {

std::string date_time_text(const platform::LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string now_text() { return date_time_text(platform::local_now()); }

std::string log_timestamp_text(const platform::LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.millisecond);
}

}  // namespace mirelda
