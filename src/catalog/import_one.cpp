#include "catalog/import_one.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "catalog/copy_check.h"
#include "catalog/dates.h"
#include "catalog/hash.h"
#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/db/sqlite_error.h"
#include "core/files/copy.h"
#include "core/files/intents.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/no_links.h"
#include "core/files/trash.h"
#include "core/kill_point.h"
#include "core/time_text.h"
#include "platform/folder_sync.h"
#include "platform/process_id.h"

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
            // A copy left by a failed import is a file without a row: the next scan adopts it.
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

}  // namespace

CopiedImport::~CopiedImport() {
    remove_temp();
}

CopiedImport::CopiedImport(CopiedImport&& other) noexcept
    : source(std::move(other.source)),
      name(std::move(other.name)),
      kind(std::move(other.kind)),
      bytes(other.bytes),
      taken(std::move(other.taken)),
      hash(std::move(other.hash)),
      temp(std::exchange(other.temp, {})) {}

CopiedImport& CopiedImport::operator=(CopiedImport&& other) noexcept {
    if (this != &other) {
        remove_temp();
        source = std::move(other.source);
        name = std::move(other.name);
        kind = std::move(other.kind);
        bytes = other.bytes;
        taken = std::move(other.taken);
        hash = std::move(other.hash);
        temp = std::exchange(other.temp, {});
    }
    return *this;
}

void CopiedImport::remove_temp() {
    if (temp.empty()) return;
    std::error_code ec;
    // A copy left in import-tmp goes with the next import's clean-up.
    fs::remove(temp, ec);
    temp.clear();
}

Result<CopiedImport> copy_for_import(const fs::path& root, const fs::path& source, std::string_view name,
                                     const CopyCancelTest& cancelled) {
    auto kind = media_kind_for_extension(lower_extension(source));
    if (!kind) return AppError::message("Fichier ignoré.");
    std::error_code ec;
    std::uintmax_t size = fs::file_size(source, ec);
    if (ec) return AppError::io(ec);
    if (size == 0) return AppError::message(fmt::format("{} est vide.", name));

    CopiedImport copied;
    copied.source = source;
    copied.name = std::string(name);
    copied.kind = std::string(*kind);
    copied.bytes = size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(size);
    copied.taken = capture_date(source);

    const fs::path temp = import_tmp_dir(root) / fmt::format("part-{}-{}", platform::current_process_id(),
                                                             import_tmp_counter.fetch_add(1));
    ContentHasher hasher;
    CopyOptions options;
    options.cancelled = cancelled;
    options.sink = [&](const unsigned char* data, std::size_t n) { hasher.update(data, n); };
    // The system's error is not shown: a full disk reads the same as no access.
    options.write_failure = AppError::message(kWriteFailed);
    TRY(copy_file_via_part(source, temp, options));
    copied.temp = temp;
    copied.hash = hasher.hex();
    return copied;
}

Result<ImportOutcome> finish_import_file(const fs::path& root, db::Connection& db, CopiedImport copied,
                                         bool allowed, const VisualIndex& index,
                                         const HashedPhotoOf& hashed_of) {
    const std::string& hash = copied.hash;
    if (TRY(media_by_hash(db, hash))) {
        if (allowed && library_copy_verified(root, db, hash, copied.source))
            return ImportOutcome{ImportOutcome::Kind::VerifiedDuplicate};
        return ImportOutcome{ImportOutcome::Kind::Duplicate};
    }

    HashedPhoto photo;
    if (copied.kind == "photo")
        photo = hashed_of ? hashed_of(copied.source) : hash_photo_for_import(copied.source);
    const std::optional<VisualHash>& visual = photo.visual;
    if (visual) {
        for (const auto& entry : index) {
            if (visual_match_qualifies(entry, visual->hash, visual->pixels)) {
                return ImportOutcome{ImportOutcome::Kind::VisualDuplicate};
            }
        }
    }

    const fs::path destination = free_library_path(root, db, inbox_dir(root), copied.name);
    // "À trier" replaced by a link would take the photo out of the library.
    TRY(refuse_links_below(root, destination));

    std::string file_name = destination.has_filename() ? component_text(destination.filename()) : copied.name;
    NewMedia row;
    row.content_hash = hash;
    row.name = file_name;
    row.rel_path = "À trier/" + file_name;
    row.kind = copied.kind;
    row.taken_at = copied.taken;
    row.imported_at = now_text();
    row.bytes = copied.bytes;
    row.unsorted = true;
    if (visual) {
        row.phash = phash_text(visual->hash);
        row.pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(
            visual->pixels, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    }

    // Recorded before the move and closed with the row: a crash in between
    // has the next opening add the row of the file it finds in "À trier".
    FileIntent intent{IntentOp::Import, std::nullopt, rel_path_text(root, copied.temp), row.rel_path,
                      new_media_detail(row)};
    OpenIntent open_intent(db, TRY(record_intent(db, intent)));
    kill_point("import:recorded");
    TRY(move_file(copied.temp, destination));
    copied.temp.clear();
    RemoveOnExit destination_guard(destination);
    // The copy's bytes are on the disk already; the rename must be too before
    // a row points at the file.
    TRY(platform::sync_folder(destination.parent_path()));
    kill_point("import:moved");
    if (allowed) {
        auto again = hash_file_content(destination);
        if (!again.ok() || again.value() != hash) {
            return AppError::message(
                fmt::format("{} : la copie ne correspond pas à l'original.", copied.name));
        }
    }

    Result<std::int64_t> id = [&]() -> Result<std::int64_t> {
        db::Savepoint both = TRY(db::Savepoint::begin(db, "import_row"));
        const std::int64_t added = TRY(insert_media(db, row));
        TRY(forget_intent(db, open_intent.id()));
        TRY(both.release());
        return added;
    }();
    if (!id.ok()) {
        if (db::is_uniqueness_failure(id.error())) return ImportOutcome{ImportOutcome::Kind::Duplicate};
        return std::move(id).release_error();
    }
    open_intent.release();
    destination_guard.release();
    ImportOutcome imported{ImportOutcome::Kind::Imported, id.value(), visual};
    // The library file's extension decides make_thumbnail's road: the
    // thumbnail made for the source's must be for the same one.
    if (lower_extension(destination) == lower_extension(copied.source))
        imported.thumbnail = std::move(photo.thumbnail);
    return imported;
}

Result<ImportOutcome> import_one_file(const fs::path& root, db::Connection& db, const fs::path& source,
                                      std::string_view name, bool allowed, const VisualIndex& index,
                                      const VisualHashOf& visual_of) {
    CopiedImport copied = TRY(copy_for_import(root, source, name));
    return finish_import_file(root, db, std::move(copied), allowed, index, hashed_photo_of(visual_of));
}

HashedPhotoOf hashed_photo_of(VisualHashOf visual_of) {
    if (!visual_of) return hash_photo_for_import;
    return [visual_of = std::move(visual_of)](const fs::path& file) {
        return HashedPhoto{visual_of(file), std::nullopt};
    };
}

Result<void> drop_inferior_import(const fs::path& root, db::Connection& db, const ImportedPhoto& photo,
                                  std::vector<std::int64_t>& ids, std::vector<fs::path>& deletable) {
    std::optional<MediaRow> row = TRY(load_media_row(db, photo.id));
    // The row goes first, then its file: a failure keeps both.
    if (row) TRY(delete_row_then_files(root, db, *row));
    std::erase(ids, photo.id);
    std::erase(deletable, photo.source);
    return ok();
}

}  // namespace mirelda
