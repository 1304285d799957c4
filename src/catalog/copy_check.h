// The library copy check: whether the library still holds a live item with a
// given content hash whose file, hashed again now, still has that hash.  Asked
// before a source file is deleted on the strength of its library copy.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/db/connection.h"

namespace mirelda {

// True only when the first live row with `content_hash` names a library file
// whose content hash is exactly `content_hash` now, and which is not
// `original` itself (the library reached through a second path: a bind
// mount, a disk mounted twice).  Every error (catalogue, refused path,
// missing or unreadable file) answers false.  The caller holds the
// catalogue lock; the whole file is hashed under it.
bool library_copy_verified(const std::filesystem::path& root, db::Connection& db,
                           std::string_view content_hash, const std::filesystem::path& original = {});

}  // namespace mirelda
