#include "core/seed.h"

namespace mirelda {

// The import pipeline is not part of the program yet: until it is, a seed
// folder imports nothing and the library starts empty.
Result<void> seed_import(const std::filesystem::path&, db::Connection&, const std::filesystem::path&, bool) {
    return ok();
}

}  // namespace mirelda
