// Start-up seeding: fills an empty library from the folder named by
// MIRELDA_SEED, optionally arranged into a few demo folders and the trash,
// with every thumbnail made before the first view.  Runs inside the setup
// hook, on its own connection, before AppState exists.
#pragma once

#include <filesystem>

#include "core/db/connection.h"
#include "platform/result.h"

namespace mirelda {

Result<void> seed_library(const std::filesystem::path& root, db::Connection& catalog);
Result<void> seed_demo_layout(const std::filesystem::path& root, db::Connection& catalog);

// The import of the seed folder into "À trier" with its records; `allowed`
// says whether source deletion is offered.  Errors of single files are
// counted, not returned.
Result<void> seed_import(const std::filesystem::path& root, db::Connection& catalog,
                         const std::filesystem::path& source, bool allowed);

}  // namespace mirelda
