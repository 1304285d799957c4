// The import half of the start-up seeding: the import pipeline's loop run on
// the setup hook's connection, with no task, no progress event and no lock,
// every listed file examined.
#include "app/seed.h"
#include "catalog/import.h"
#include "catalog/phash.h"
#include "core/files/layout.h"

namespace mirelda {

Result<void> seed_import(const std::filesystem::path& root, db::Connection& catalog,
                         const std::filesystem::path& source, bool allowed) {
    TRY(check_import_source(root, source));
    TRY(ensure_library_layout(root));
    clear_import_tmp(root);
    VisualIndex index = TRY(load_visual_index(catalog));
    ImportScan scan = scan_import_source(source);
    ImportTally tally(root, catalog, allowed, std::move(index));
    tally.add_unreadable(scan.unreadable);
    const std::uint32_t examined = import_files(tally, scan.files, {});
    ImportResult result = tally.take_result(examined, scan.ignored);
    // The records are a convenience here: a library that could not take them
    // still starts with its media.
    if (allowed) (void)write_deletable_originals(root, result.deletable);
    (void)write_import_summary(root, result.summary);
    result.thumbnails.write_all();
    return ok();
}

}  // namespace mirelda
