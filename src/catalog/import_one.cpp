#include "catalog/import_one.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <memory>
#include <system_error>

#include "catalog/dates.h"
#include "catalog/hash.h"
#include "catalog/media_rows.h"
#include "core/files/copy.h"
#include "core/files/copy_check.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/time_text.h"
#include "platform/process_id.h"
#include "platform/raw_file.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Numbers the temporary copies of this process: two never share a name.
std::atomic<std::uint64_t> import_tmp_counter{0};

// Deletes a file when the scope ends, unless released.
class RemoveOnExit {
  public:
    explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        if (armed_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    void release() { armed_ = false; }

  private:
    fs::path path_;
    bool armed_ = true;
};

const char* const kWriteFailed = "Impossible d'écrire la copie dans la bibliothèque.";

// Streams `source` into `temp`, feeding the same blocks to the hasher.
Result<std::string> copy_while_hashing(const fs::path& source, const fs::path& temp) {
    platform::RawFile in;
    if (int err = in.open_read(source)) return AppError::io_errno(err);
    platform::RawFile out;
    if (int err = out.create_write(temp)) return AppError::io_errno(err);
    ContentHasher hasher;
    auto buffer = std::make_unique<unsigned char[]>(kCopyBlockSize);
    for (;;) {
        std::ptrdiff_t got = in.read_some(buffer.get(), kCopyBlockSize);
        if (got < 0) return AppError::io_errno(static_cast<int>(-got));
        if (got == 0) break;
        hasher.update(buffer.get(), static_cast<std::size_t>(got));
        // The system's error is not shown: a full disk reads the same as no access.
        if (out.write_all(buffer.get(), static_cast<std::size_t>(got)) != 0) {
            return AppError::message(kWriteFailed);
        }
    }
    in.close();
    if (out.close() != 0) return AppError::message(kWriteFailed);
    return hasher.hex();
}

bool is_unique_violation(const AppError& error) {
    return error.is_sqlite() && error_text(error).find("UNIQUE") != std::string::npos;
}

}  // namespace

Result<ImportOutcome> import_one_file(const fs::path& root, db::Connection& db, const fs::path& source,
                                      std::string_view name, bool allowed, const VisualIndex& index,
                                      const VisualHashOf& visual_of) {
    auto kind = media_kind_for_extension(lower_extension(source));
    if (!kind) return AppError::message("Fichier ignoré.");
    std::error_code ec;
    std::uintmax_t size = fs::file_size(source, ec);
    if (ec) return AppError::io(ec);
    if (size == 0) return AppError::message(fmt::format("{} est vide.", name));
    const std::int64_t bytes = size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(size);
    const std::string taken = capture_date(source);

    const fs::path temp = import_tmp_dir(root) / fmt::format("part-{}-{}", platform::current_process_id(),
                                                             import_tmp_counter.fetch_add(1));
    RemoveOnExit temp_guard(temp);
    fs::create_directories(temp.parent_path(), ec);
    if (ec) return AppError::io(ec);
    const std::string hash = TRY(copy_while_hashing(source, temp));

    if (TRY(media_by_hash(db, hash))) {
        if (allowed && library_copy_verified(root, db, hash))
            return ImportOutcome{ImportOutcome::Kind::VerifiedDuplicate};
        return ImportOutcome{ImportOutcome::Kind::Duplicate};
    }

    std::optional<VisualHash> visual;
    if (*kind == "photo") visual = visual_of ? visual_of(source) : visual_hash(source);
    if (visual) {
        for (const auto& entry : index) {
            if (visual_match_qualifies(entry, visual->hash, visual->pixels)) {
                return ImportOutcome{ImportOutcome::Kind::VisualDuplicate};
            }
        }
    }

    const fs::path destination = unique_file_path(inbox_dir(root), name);
    TRY(move_file(temp, destination));
    temp_guard.release();
    RemoveOnExit destination_guard(destination);
    if (allowed) {
        auto again = hash_file_content(destination);
        if (!again.ok() || again.value() != hash) {
            return AppError::message(fmt::format("{} : la copie ne correspond pas à l'original.", name));
        }
    }

    std::string file_name =
        destination.has_filename() ? component_text(destination.filename()) : std::string(name);
    NewMedia row;
    row.content_hash = hash;
    row.name = file_name;
    row.rel_path = "À trier/" + file_name;
    row.kind = std::string(*kind);
    row.taken_at = taken;
    row.imported_at = now_text();
    row.bytes = bytes;
    row.unsorted = true;
    if (visual) {
        row.phash = phash_text(visual->hash);
        row.pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(
            visual->pixels, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    }
    auto id = insert_media(db, std::move(row));
    if (!id.ok()) {
        if (is_unique_violation(id.error())) return ImportOutcome{ImportOutcome::Kind::Duplicate};
        return std::move(id).release_error();
    }
    destination_guard.release();
    return ImportOutcome{ImportOutcome::Kind::Imported, id.value(), visual};
}

void drop_inferior_import(const fs::path& root, db::Connection& db, const ImportedPhoto& photo,
                          std::vector<std::int64_t>& ids, std::vector<fs::path>& deletable) {
    std::error_code ec;
    if (auto row = load_media_row(db, photo.id); row.ok() && row.value()) {
        if (auto file = safe_join(root, row.value()->rel_path); file.ok()) fs::remove(file.value(), ec);
    }
    fs::remove(thumb_path(root, photo.id), ec);
    fs::remove(preview_path(root, photo.id), ec);
    (void)delete_media_row(db, photo.id);
    std::erase(ids, photo.id);
    std::erase(deletable, photo.source);
}

}  // namespace mirelda
