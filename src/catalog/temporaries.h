// The temporary files that writers of the library leave when they end
// between creating and renaming them: the import's copies in import-tmp
// ("part-{process id}-{n}"), and the files written whole under a temporary
// name (thumbnails, previews, the import records in .mirelda).
#pragma once

#include <filesystem>

namespace mirelda {

// Before an import: every "part-" file of import-tmp (no import runs beside
// this one), and the temporary files of thumbnails, previews and import
// records whose writer has ended (those of this process's writes in
// progress stay).
void clear_import_tmp(const std::filesystem::path& root);

// The same, for the repair, which may run beside an import: only the copies
// of other processes are removed.
void remove_stale_temporaries(const std::filesystem::path& root);

// Whether `file_name` is an import copy ("part-{process id}-{n}") of a
// process other than this one.
bool is_stale_import_copy(std::string_view file_name);

}  // namespace mirelda
