// The trash folder as the library scan sees it: the files lying in the trash
// folders of .mirelda/corbeille (one folder per item) that no row names are
// adopted as trashed items, so that a file whose trashing was cut short
// between its move and its row can still be restored or deleted for ever.
// A live row whose file is gone while its content lies in the trash is
// marked trashed instead.  Never copies, moves or deletes a file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "platform/result.h"

namespace mirelda {

// The regular files one level inside the folders of the trash, links not
// followed; a folder or entry that cannot be read is passed over and its
// text given to `unreadable`.
std::vector<std::filesystem::path> walk_trash(const std::filesystem::path& root,
                                              const std::function<void(const std::string&)>& unreadable);

enum class TrashAdoption {
    Known,       // a row names it already, or an operation under way does
    PassedOver,  // gone, no longer a regular file, not media, or empty
    RowTrashed,  // the live row of its content had lost its file: now trashed, pointing here
    Added,       // a new trashed row, to be restored into "À trier"
};

// One file of walk_trash, under the caller's catalogue lock.  Errors (a
// catalogue statement, a size or hash that cannot be read) end the scan.
Result<TrashAdoption> adopt_trash_file(const std::filesystem::path& root, db::Connection& db,
                                       const std::filesystem::path& file);

}  // namespace mirelda
