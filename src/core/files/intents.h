// The journal of file operations: every operation that moves a library file
// (or folder) and then changes catalogue rows, or deletes rows and then their
// files, first records what it is about to do in table `file_intent`, flushed
// to the disk before the file moves.  A run killed in between leaves the
// intent, and the next opening of the library finishes or undoes it from what
// it finds on the disk (recovery.h).  Nothing here locks: the caller holds
// the catalogue connection.
//
// One operation alone (move_under_intent) records its intent, moves the file,
// flushes the file's new folder, then changes the rows and forgets the intent
// in one commit.  A command on many items (IntentBatch) waits for the disk
// twice in all, not twice per item:
//   1. the intents of all its items, in one commit flushed to the disk before
//      the first file moves;
//   2. item by item: the file moved, then its rows; the rows of the items
//      done so far are committed without waiting for the disk after the 1st,
//      3rd, 7th... 127th item, the rest with the last (a commit per item would
//      write the pages of every index it changes to the log again each time,
//      and have the log copied back into the database file, with its
//      flushes, every few dozen items);
//   3. the last rows committed, the folders that received files flushed, then
//      one commit flushed to the disk that forgets the intents.
// The catalogue's write-ahead log is written in order, and a commit flushed
// to the disk makes every earlier one durable with it.  A crash or a power cut
// before 3 thus leaves the intents (1 was on the disk before any file moved),
// the rows of the first items or of none, and each item's move on the disk or
// not, in any mix.  Every item still has its intent, and recovery judges it
// from the disk: a file at the far end has its rows pointed there (when they
// are not already); a file still at the near end whose rows already point at
// the far end (the log kept, the move was lost) is moved there; a file at the
// near end with its rows unchanged stays.  No intent is forgotten before its
// item's move is on the disk: 3 flushes the folders before its commit, so the
// rows that commit makes durable name files that are there.
// The plan of 1 does not look at the disk item by item; each item is looked
// at when its turn comes.  An intent whose item then does not move (its file
// gone, or after the command's first failure) is forgotten by 3, or judged
// from the disk by recovery as any other.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/db/connection.h"
#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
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

// One item's move as its command works it out: the intent and the two places.
struct PlannedMove {
    FileIntent intent;
    std::filesystem::path from;
    std::filesystem::path to;
};

// The intents of one command on many items (moving, trashing or restoring a
// selection), recorded together before the first file moves and forgotten
// together once the last item is done (see the top of this file).  The
// command plans every item first; each item then moves through move() in its
// turn, and end() closes the command.  An item whose move differs from its
// plan when its turn comes (its destination taken meanwhile), or that had
// none, gets an intent of its own, recorded and forgotten as an operation
// alone is.  A batch whose plan holds one item works as an operation alone.
class IntentBatch {
  public:
    explicit IntentBatch(db::Connection& db) : db_(&db) {}
    // Ends the batch when its caller did not (end()).
    ~IntentBatch();
    IntentBatch(const IntentBatch&) = delete;
    IntentBatch& operator=(const IntentBatch&) = delete;

    // Adds an item to the plan, whose intents are recorded when the first
    // file moves.  A second plan for the same item replaces the first.
    void plan(PlannedMove move);
    // The destination planned for the item `media_id` coming from `from`,
    // while nothing lies there on the disk.
    std::optional<std::filesystem::path> planned_destination(std::int64_t media_id,
                                                             std::string_view from) const;
    // Whether `path` is the destination planned for an item: taken for the others.
    bool is_destination(const std::filesystem::path& path) const;

    // Moves one item under its intent (the plan's intents are recorded first
    // when none is yet): the file moved (move_file; a folder is renamed), then
    // `rows` runs, committed with the rows of the items before it (see the
    // top of this file); it is one statement, or a savepoint of its own, so
    // that a failure leaves the catalogue as it was.  A failed move leaves the file where it was; failing
    // rows move it back (move_back_after_failed_update), and when it cannot
    // go back its intent stays for the next opening.  Rows whose commit fails
    // have their files moved back the same way, and the commit's error ends
    // the item.
    Result<void> move(const std::filesystem::path& root, const PlannedMove& move,
                      const std::function<Result<void>()>& rows, Moved what = Moved::File);

    // Closes the command: commits the rows not yet committed (the failure of
    // that commit is returned, their files moved back as above), flushes the
    // folders the files went into, then forgets the intents in one commit
    // flushed to the disk.  Once only; later calls do nothing.  When the flush
    // or the last commit fails, the intents stay, and the next opening finds
    // each item's file where its rows say and drops its intent.
    Result<void> end();

  private:
    struct Entry {
        PlannedMove move;
        std::int64_t id = 0;  // the intent's row, once recorded
        bool recorded = false;
        bool alone = false;      // recorded by itself: forgotten with its item's rows
        bool rewrite = false;    // recorded, then planned anew: its row must follow
        bool kept = false;       // left for the next opening: its file could not go back
        bool forgotten = false;  // closed with its rows, or after its move failed
        Moved what = Moved::File;
    };

    Result<Entry*> recorded_entry(const PlannedMove& move);
    Result<void> record_pending();
    // The item's file back where its rows say after `failure` undid them:
    // its intent goes when it came back, and stays when it did not.
    AppError move_back(const std::filesystem::path& root, Entry& entry, AppError failure);
    // Commits the rows waiting since the last commit, or moves their files back.
    Result<void> commit_rows();

    db::Connection* db_;
    std::deque<Entry> entries_;                               // stays in place as it grows
    std::unordered_map<std::int64_t, std::size_t> by_media_;  // the entry of each item not yet moved
    std::unordered_set<std::string> destinations_;            // native path texts
    std::set<std::filesystem::path> folders_;                 // to flush before the intents go
    std::optional<db::Savepoint> rows_;                       // the rows not yet committed
    std::vector<Entry*> waiting_;                             // the items whose rows those are
    std::size_t next_commit_at_ = 1;  // items that wait for the next commit: 1, 2, 4... 64
    std::filesystem::path root_;
    bool ended_ = false;
};

// The reads of a whole plan in one read transaction (each statement alone
// takes and leaves the log's read lock); none when it cannot begin, and the
// reads then go one by one.  Ends, changing nothing, with the plan.
std::optional<db::Savepoint> plan_reads(db::Connection& db);

// What the work run under `batch` gives, once the batch is ended: the work's
// failure first, then the end's.
template <typename T>
Result<T> end_batch_after(IntentBatch& batch, Result<T> work) {
    Result<void> ended = batch.end();
    if (!work.ok() || ended.ok()) return work;
    return ended.error();
}

// What `work(batch)` gives, run after `plan(batch)` planned its moves in a
// batch of its own, once that batch is ended.
template <typename Plan, typename Work>
auto run_as_batch(db::Connection& db, Plan&& plan, Work&& work) {
    IntentBatch batch(db);
    plan(batch);
    return end_batch_after(batch, work(batch));
}

// The one way a file or folder of the library changes place together with
// its rows, for an operation alone: the intent is recorded, the file moved
// (move_file; a folder is renamed) and its new folder flushed, then `rows`
// runs in one transaction with the intent's closing.  A failed move forgets
// the intent; failing rows move the file back (move_back_after_failed_update).
Result<void> move_under_intent(const std::filesystem::path& root, db::Connection& db,
                               const FileIntent& intent, const std::filesystem::path& from,
                               const std::filesystem::path& to, const std::function<Result<void>()>& rows,
                               Moved what = Moved::File);

}  // namespace mirelda
