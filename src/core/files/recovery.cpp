#include "core/files/recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/files/copy.h"
#include "core/files/folders.h"
#include "core/files/intents.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/no_links.h"
#include "core/files/trash.h"
#include "platform/folder_sync.h"
#include "platform/raw_file.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

enum class Verdict { Finished, Dropped };

// Where one end of an intent lies on the disk; none when the text is no
// place in the library (a link on the way included).
std::optional<fs::path> place_of(const fs::path& root, const std::string& rel) {
    if (rel.empty()) return std::nullopt;
    auto joined = safe_join(root, rel);
    if (!joined.ok()) return std::nullopt;
    return joined.value();
}

fs::file_type type_at(const std::optional<fs::path>& p) {
    if (!p) return fs::file_type::not_found;
    std::error_code ec;
    return fs::symlink_status(*p, ec).type();
}

bool file_at(const std::optional<fs::path>& p) {
    return type_at(p) == fs::file_type::regular;
}

std::optional<std::uintmax_t> size_of(const fs::path& p) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return size;
}

Result<bool> duplicate_still_open(db::Connection& db, std::int64_t id) {
    return db.has_row("SELECT 1 FROM duplicate_item WHERE id = ?1 AND resolved = 0", id);
}

// The rows' change of a finished intent and the intent's closing: one transaction.
Result<Verdict> finish_with(db::Connection& db, std::int64_t id, const std::function<Result<void>()>& rows) {
    db::Savepoint both = TRY(db::Savepoint::begin(db, "finish_intent"));
    TRY(rows());
    TRY(forget_intent(db, id));
    TRY(both.release());
    return Verdict::Finished;
}

Result<Verdict> drop(db::Connection& db, std::int64_t id) {
    TRY(forget_intent(db, id));
    return Verdict::Dropped;
}

// Whether the two files hold the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
    if (size_of(a) != size_of(b)) return false;
    platform::RawFile first;
    platform::RawFile second;
    if (!first.open_read_only(a).ok() || !second.open_read_only(b).ok()) return false;
    std::vector<unsigned char> one(kCopyBlockSize);
    std::vector<unsigned char> other(kCopyBlockSize);
    while (true) {
        auto got = first.read_some(one.data(), one.size());
        if (!got.ok()) return false;
        std::size_t filled = 0;
        while (filled < got.value()) {
            auto more = second.read_some(other.data() + filled, got.value() - filled);
            if (!more.ok() || more.value() == 0) return false;
            filled += more.value();
        }
        if (got.value() == 0) {
            auto rest = second.read_some(other.data(), 1);
            return rest.ok() && rest.value() == 0;
        }
        if (!std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(filled), other.begin()))
            return false;
    }
}

// The file never reached its new place, or did so only as a copy whose
// source is still whole: what the move left at the far end goes, the source
// stays with its rows.  A file at the far end with other bytes is left for
// the scan: it cannot be told apart from the user's (one may have come there
// while a command on many items held the intent of an item not yet moved).
// Nor is one that a row holds: an intent that its operation could not forget
// after putting the file back (a full disk) names a place an item may have
// moved to since.
Result<void> undo_move(const fs::path& root, db::Connection& db, const std::optional<fs::path>& from,
                       const std::optional<fs::path>& to, std::string_view to_rel) {
    if (!to) return ok();
    const fs::path part = part_file_path(*to);
    if (file_at(part)) remove_below_quietly(root, part);
    if (file_at(to) && file_at(from) && !TRY(media_at_path(db, to_rel)) && same_content(*to, *from))
        remove_below_quietly(root, *to);
    return ok();
}

std::optional<std::string> detail_text(const nlohmann::json& detail, const char* key) {
    auto it = detail.find(key);
    if (it == detail.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

struct Location {
    std::string name;
    std::optional<std::string> folder;
    bool unsorted = false;
};

std::optional<Location> location_of(const nlohmann::json& detail) {
    Location location;
    auto name = detail_text(detail, "name");
    auto folder = detail.find("folder");
    auto unsorted = detail.find("unsorted");
    if (!name || folder == detail.end() || unsorted == detail.end() || !unsorted->is_boolean())
        return std::nullopt;
    if (folder->is_string()) {
        location.folder = folder->get<std::string>();
    } else if (!folder->is_null()) {
        return std::nullopt;
    }
    location.name = std::move(*name);
    location.unsorted = unsorted->get<bool>();
    return location;
}

class Recovery {
  public:
    Recovery(const fs::path& root, db::Connection& db) : root_(root), db_(db) {}

    Result<Verdict> judge(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        // A record this program cannot read tells nothing sure: the scan
        // brings the rows in line with the disk instead.
        if (stored.step.empty()) return drop(db_, stored.id);
        from_ = place_of(root_, intent.from);
        to_ = place_of(root_, intent.to);
        switch (intent.op) {
            case IntentOp::Import:
                return import(stored);
            case IntentOp::Move:
            case IntentOp::Restore:
                return relocate(stored);
            case IntentOp::Trash:
                return trash(stored);
            case IntentOp::TrashCopy:
                return trash_copy(stored);
            case IntentOp::RenameFolder:
                return rename_folder(stored);
            case IntentOp::Delete:
                return remove_files(stored);
        }
        return drop(db_, stored.id);
    }

  private:
    bool moved() const { return file_at(to_) && !file_at(from_); }

    Result<Verdict> import(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        if (moved()) {
            std::optional<NewMedia> media = new_media_from_detail(intent.detail, intent.to);
            // Only the whole copy of this very import becomes the row; anything
            // else at that place is left for the scan to adopt.
            if (media && !TRY(media_at_path(db_, intent.to)) &&
                !TRY(media_by_hash(db_, media->content_hash)) &&
                size_of(*to_) == static_cast<std::uintmax_t>(media->bytes)) {
                return finish_with(db_, stored.id, [&]() -> Result<void> {
                    TRY(insert_media(db_, *media));
                    return ok();
                });
            }
            return drop(db_, stored.id);
        }
        // Still in import-tmp: the copy goes, its source is untouched.
        if (file_at(from_)) remove_below_quietly(root_, *from_);
        return drop(db_, stored.id);
    }

    // Whether the item's row already names the intent's far end, as a live
    // row (`trashed` false) or a trashed one.
    Result<bool> rows_at_far_end(const StoredIntent& stored, bool trashed) {
        const FileIntent& intent = stored.intent;
        if (!intent.media_id) return false;
        std::optional<MediaRow> row = TRY(load_media_row(db_, *intent.media_id));
        return row && row->rel_path == intent.to && row->trashed_at.has_value() == trashed;
    }

    // The file still at the near end, its rows already at the far end: a
    // power cut kept the commit of the rows and lost the move (a command on
    // many items flushes its folders only before its last commit).  The file
    // goes where its rows say, its new folder flushed before the intent goes.
    // A file already there stays, and the near end's goes only when it holds
    // the same bytes; a near end that a row holds is never touched.
    Result<Verdict> follow_the_rows(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        if (TRY(media_at_path(db_, intent.from))) return drop(db_, stored.id);
        if (type_at(to_) == fs::file_type::not_found) {
            TRY(move_file(*from_, *to_));
            TRY(platform::sync_folder(to_->parent_path()));
        } else if (file_at(to_) && same_content(*from_, *to_)) {
            remove_below_quietly(root_, *from_);
        } else {
            return drop(db_, stored.id);
        }
        TRY(forget_intent(db_, stored.id));
        return Verdict::Finished;
    }

    // What a move that did not reach the far end leaves: followed to it when
    // its rows already name it, else undone.
    Result<Verdict> not_moved(const StoredIntent& stored, bool trashed) {
        const FileIntent& intent = stored.intent;
        if (file_at(from_) && to_) {
            if (TRY(rows_at_far_end(stored, trashed))) return follow_the_rows(stored);
            TRY(undo_move(root_, db_, from_, to_, intent.to));
        }
        return drop(db_, stored.id);
    }

    // A restored item's trash folder, once its file has left it.
    void remove_trash_folder(std::int64_t id) {
        if (!file_at(from_)) remove_below_quietly(root_, trash_dir(root_) / fmt::format("{}", id));
    }

    Result<Verdict> relocate(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        const bool restoring = intent.op == IntentOp::Restore;
        if (!moved()) {
            Verdict verdict = TRY(not_moved(stored, false));
            if (restoring && verdict == Verdict::Finished) remove_trash_folder(*intent.media_id);
            return verdict;
        }
        std::optional<Location> location = location_of(intent.detail);
        std::optional<MediaRow> row =
            intent.media_id ? TRY(load_media_row(db_, *intent.media_id)) : std::nullopt;
        if (!location || !row || row->rel_path != intent.from || row->trashed_at.has_value() != restoring)
            return drop(db_, stored.id);
        Verdict verdict = TRY(finish_with(db_, stored.id, [&] {
            return update_media_location(db_, row->id, location->name, intent.to, location->folder,
                                         location->unsorted);
        }));
        if (restoring) remove_below_quietly(root_, trash_dir(root_) / fmt::format("{}", row->id));
        return verdict;
    }

    Result<Verdict> trash(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        if (!moved()) return not_moved(stored, true);
        auto trashed_at = detail_text(intent.detail, "trashedAt");
        auto aside = intent.detail.find("setHashAside");
        std::optional<MediaRow> row =
            intent.media_id ? TRY(load_media_row(db_, *intent.media_id)) : std::nullopt;
        if (!trashed_at || aside == intent.detail.end() || !aside->is_boolean() || !row || row->trashed_at ||
            row->rel_path != intent.from)
            return drop(db_, stored.id);
        const bool set_aside = aside->get<bool>();
        return finish_with(db_, stored.id, [&]() -> Result<void> {
            if (set_aside) TRY(set_content_hash_aside(db_, row->id));
            return mark_trashed(db_, row->id, *trashed_at, intent.from, intent.to);
        });
    }

    Result<Verdict> trash_copy(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        if (!moved()) {
            if (file_at(from_)) TRY(undo_move(root_, db_, from_, to_, intent.to));
            return drop(db_, stored.id);
        }
        std::optional<NewMedia> media = new_media_from_detail(intent.detail, intent.to);
        auto trashed_at = detail_text(intent.detail, "trashedAt");
        auto duplicate = intent.detail.find("duplicateId");
        if (!media || !trashed_at || duplicate == intent.detail.end() || !duplicate->is_number_integer())
            return drop(db_, stored.id);
        const std::int64_t duplicate_id = duplicate->get<std::int64_t>();
        if (!TRY(duplicate_still_open(db_, duplicate_id)) || TRY(media_at_path(db_, intent.to)))
            return drop(db_, stored.id);
        return finish_with(db_, stored.id, [&] {
            return record_trashed_copy(db_, duplicate_id, intent.from, *media, *trashed_at);
        });
    }

    Result<Verdict> rename_folder(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        auto old_path = detail_text(intent.detail, "old");
        auto new_path = detail_text(intent.detail, "new");
        const bool renamed =
            type_at(to_) == fs::file_type::directory && type_at(from_) == fs::file_type::not_found;
        if (!renamed || !old_path || !new_path) return drop(db_, stored.id);
        return finish_with(db_, stored.id, [&] { return rename_folder_rows(db_, *old_path, *new_path); });
    }

    Result<Verdict> remove_files(const StoredIntent& stored) {
        const FileIntent& intent = stored.intent;
        if (intent.media_id) remove_files_of_deleted_row(root_, db_, *intent.media_id, intent.from);
        TRY(forget_intent(db_, stored.id));
        return Verdict::Finished;
    }

    const fs::path& root_;
    db::Connection& db_;
    std::optional<fs::path> from_;
    std::optional<fs::path> to_;
};

}  // namespace

Result<RecoveryOutcome> finish_interrupted_operations(const fs::path& root, db::Connection& db) {
    RecoveryOutcome outcome;
    const std::vector<StoredIntent> intents = TRY(pending_intents(db));
    Recovery recovery(root, db);
    for (const StoredIntent& stored : intents) {
        Result<Verdict> verdict = recovery.judge(stored);
        if (!verdict.ok()) {
            outcome.problems.push_back(fmt::format("{} {} → {} : {}", intent_op_name(stored.intent.op),
                                                   stored.intent.from, stored.intent.to, verdict.error()));
        } else if (verdict.value() == Verdict::Finished) {
            ++outcome.finished;
        } else {
            ++outcome.undone;
        }
    }
    return outcome;
}

}  // namespace mirelda
