// The default name of a person, "Personne {id}": the grouping creates persons
// with it and may remove them while they keep it; any other name is the
// user's and makes the person named.  One rule for the grouping, the merging
// and the person commands.  Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirelda {

std::string default_person_name(std::int64_t id);

// The name is byte for byte "Personne " and the id in decimal (a minus sign
// for a negative id), with nothing before or after.
bool is_default_person_name(std::int64_t id, std::string_view name);

}  // namespace mirelda
