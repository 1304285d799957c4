/*
 * Builds the default name from the id and recognises it by building it again.
 */
#include "faces/person_name.h"

#include <fmt/format.h>

namespace mirelda {

std::string default_person_name(std::int64_t id) {
    return fmt::format("Personne {}", id);
}

// For id 7, "Personne 7" matches but "personne 7" and "Personne 07" do not.
bool is_default_person_name(std::int64_t id, std::string_view name) {
    return name == default_person_name(id);
}

}  // namespace mirelda
