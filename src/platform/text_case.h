// Unicode lower-casing of UTF-8 texts, for orders that must not depend on
// letter case (the folder tree).  ICU holds the tables and the context rules.
#pragma once

#include <string>
#include <string_view>

namespace mirelda::platform {

// The full lower-case form: every character's lower-case mapping, with the two
// mappings that depend on more than the character itself (U+0130 becomes
// "i" and U+0307; a capital sigma at the end of a word becomes "ς").  Invalid
// bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace mirelda::platform
