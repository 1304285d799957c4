/*
 * Finds the library path of an untrashed row with the hash, joins it to the root and hashes the
 * file there. The cheap refusals come first, so the file is read in full only once the earlier
 * tests have passed.
 */
#include "catalog/copy_check.h"

#include <optional>
#include <string>
#include <system_error>

#include "catalog/hash.h"
#include "core/files/layout.h"

namespace mirelda {

namespace {

// A database failure travels in the Result, a hash without a live row as an empty optional; the
// caller refuses both.
Result<std::optional<std::string>> live_rel_path(db::Connection& db, std::string_view content_hash) {
    db::Statement st =
        TRY(db.prepare_cached("SELECT rel_path FROM media WHERE content_hash = ?1 AND trashed_at IS NULL"));
    TRY(st.bind(1, content_hash));
    return st.optional_row([](const db::Statement& row) { return row.get<std::string>(0); });
}

}  // namespace

bool library_copy_verified(const std::filesystem::path& root, db::Connection& db,
                           std::string_view content_hash, const std::filesystem::path& original) {
    auto rel = live_rel_path(db, content_hash);
    if (!rel.ok() || !rel.value()) return false;
    auto file = safe_join(root, *rel.value());
    if (!file.ok()) return false;
    if (!original.empty()) {
        std::error_code ec;
        // Same device and inode, whatever the two names; an error answers "maybe".
        const bool same = std::filesystem::equivalent(original, file.value(), ec);
        if (same || ec) return false;
    }
    auto hash = hash_file_content(file.value());
    return hash.ok() && hash.value() == content_hash;
}

}  // namespace mirelda
