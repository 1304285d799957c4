// The journal of file operations: every operation that moves a library file
// (or folder) and then changes catalogue rows, or deletes rows and then their
// files, first records what it is about to do in table `file_intent`, flushed
// to the disk; the rows' change and the intent's closing are one transaction.
// A run killed in between leaves the intent, and the next opening of the
// library finishes or undoes it from what it finds on the disk (recovery.h).
// Nothing here locks: the caller holds the catalogue connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/db/media_rows.h"
#include "core/files/move.h"
#include "platform/result.h"

namespace mirelda {

enum class IntentOp {
    Import,        // a copy from import-tmp into "À trier", then its new row
    Move,          // a media file to another library folder, then its row
    Trash,         // a media file into its trash folder, then its row marked trashed
    Restore,       // a trashed file back to where it lay, then its row
    RenameFolder,  // a folder to its new name, then the rows below it
    TrashCopy,     // a duplicate copy into the trash, then a trashed row for it
    Delete,        // rows deleted for ever, then their files removed
};

std::string_view intent_op_name(IntentOp op);

struct FileIntent {
    IntentOp op = IntentOp::Move;
    std::optional<std::int64_t> media_id;
    std::string from;  // library-relative: where the file or folder lies now
    std::string to;    // where it goes; empty for a removal
    // What the rows become once the file is there (or, for a removal, which
    // files go): the operation's own fields.
    nlohmann::json detail = nlohmann::json::object();
};

struct StoredIntent {
    std::int64_t id = 0;
    std::string step;  // "move": the file moves, then the rows; "remove": the rows are gone, the files go
    FileIntent intent;
};

// Records the intent and flushes it to the disk before returning, so that it
// outlives a power cut that the move after it survives.  Called outside any
// transaction (a bug otherwise).  Returns the intent's id.
Result<std::int64_t> record_intent(db::Connection& db, const FileIntent& intent);
// The same inside the caller's transaction: for removals, whose intents are
// committed together with the deletion of the rows.
Result<std::int64_t> record_intent_in_transaction(db::Connection& db, const FileIntent& intent);

Result<void> forget_intent(db::Connection& db, std::int64_t id);
// Forgets an intent whose operation failed before or after touching the disk
// and has already put things back; when even that fails, the intent stays
// and the next opening judges it from the disk, which is as safe.
void abandon_intent(db::Connection& db, std::int64_t id);

// An intent recorded for an operation under way, abandoned when it ends
// unreleased: for the operations that take their steps one by one rather
// than through move_under_intent.
class OpenIntent {
  public:
    OpenIntent(db::Connection& db, std::int64_t id) : db_(&db), id_(id) {}
    ~OpenIntent() {
        if (db_ != nullptr) abandon_intent(*db_, id_);
    }
    OpenIntent(const OpenIntent&) = delete;
    OpenIntent& operator=(const OpenIntent&) = delete;
    std::int64_t id() const { return id_; }
    // The operation closed the intent itself (forget_intent with its rows).
    void release() { db_ = nullptr; }

  private:
    db::Connection* db_;
    std::int64_t id_;
};

// The details the operations store and the recovery reads back.
// Move and Restore: the row's new name, folder and inbox flag.
nlohmann::json location_detail(std::string_view name, const std::optional<std::string>& folder,
                               bool unsorted);
// Import and TrashCopy: the row to add once the file is in place (its
// rel_path is the intent's `to`).
nlohmann::json new_media_detail(const NewMedia& media);
std::optional<NewMedia> new_media_from_detail(const nlohmann::json& detail, std::string_view rel_path);

// Every intent left, oldest first.  An intent whose stored form cannot be
// read is listed with an empty step.
Result<std::vector<StoredIntent>> pending_intents(db::Connection& db);

// Whether a pending intent names `rel` as one of its two ends.
Result<bool> intent_names_path(db::Connection& db, std::string_view rel);
// Whether a pending intent is about the item `media_id`.
Result<bool> intent_names_media(db::Connection& db, std::int64_t media_id);

// The one way a file or folder of the library changes place together with
// its rows: the intent is recorded, the file moved (move_file; a folder is
// renamed) and its new folder flushed, then `rows` runs in one transaction
// with the intent's closing.  A failed move forgets the intent; failing rows
// move the file back (move_back_after_failed_update).
Result<void> move_under_intent(const std::filesystem::path& root, db::Connection& db,
                               const FileIntent& intent, const std::filesystem::path& from,
                               const std::filesystem::path& to, const std::function<Result<void>()>& rows,
                               Moved what = Moved::File);

}  // namespace mirelda
