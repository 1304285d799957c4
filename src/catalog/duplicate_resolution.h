// Applying the choices of the duplicates review: every copy the user did not
// keep goes to the trash, where it can still be restored.  A copy recorded in
// `duplicate_item` ("extra:{id}") becomes a catalogue row of its own, born in
// the trash, and its record is resolved; the catalogue's own item of a group
// ("keep:{media id}") is trashed with its content hash suffixed, so that the
// copy kept in its place can be adopted, which happens at once.  Each copy is
// done whole or not at all: a file whose rows cannot follow goes back where it
// was, and an item's hash changes only together with its trashing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

struct DuplicateKey {
    enum class Kind { Keep, Extra };
    Kind kind = Kind::Keep;
    std::int64_t id = 0;
    bool operator==(const DuplicateKey&) const = default;
};

// "keep:" or "extra:" (exact bytes) followed by a decimal id (an optional
// sign, then digits only) of 1 or more; none for every other text.
std::optional<DuplicateKey> parse_duplicate_key(std::string_view key);

// Trashes the catalogue item `id` with ":archive:{id}" appended to its
// content hash, both in one transaction: when the trashing fails the hash
// stays as it was (and a file that moved goes back).  An item already in the
// trash only gets the suffix; an id without a row changes nothing.  The
// caller holds the catalogue lock.
Result<void> trash_catalogue_copy(const std::filesystem::path& root, db::Connection& db, std::int64_t id);

// The body of the command apply_duplicates: each key in order, the first
// failure ending the loop (the keys before it stay applied).  Once all are
// applied, the copies left open in a group whose catalogue item went to the
// trash (those the user kept) are adopted as the library scan adopts a file
// (scan_adopt.h), each with its record resolved: the kept copy is a live
// item in its folder at once, and is no longer offered.  Takes the settings
// and the catalogue locks itself, for each step; an extra copy's file moves
// without the catalogue lock.
Result<void> apply_duplicates_work(const platform::AppHandle& app, const std::vector<std::string>& keys);

}  // namespace mirelda
