// Date-time texts of the catalogue, the settings and the replies: local time
// written "%Y-%m-%dT%H:%M:%S", without a zone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/local_time.h"

namespace mirelda {

std::string date_time_text(const platform::LocalTime& t);
std::string now_text();
// "%Y-%m-%d %H:%M:%S.mmm", the timestamp of the start-up log.
std::string log_timestamp_text(const platform::LocalTime& t);

}  // namespace mirelda
