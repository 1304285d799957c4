#include "core/files/intents.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

#include "core/db/savepoint.h"
#include "core/files/path_checks.h"
#include "core/kill_point.h"
#include "platform/folder_sync.h"
#include "platform/panic.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<IntentOp, std::string_view>, 7> kOpNames = {{
    {IntentOp::Import, "import"},
    {IntentOp::Move, "move"},
    {IntentOp::Trash, "trash"},
    {IntentOp::Restore, "restore"},
    {IntentOp::RenameFolder, "rename_folder"},
    {IntentOp::TrashCopy, "trash_copy"},
    {IntentOp::Delete, "delete"},
}};

std::optional<IntentOp> op_from_name(std::string_view name) {
    for (const auto& [op, text] : kOpNames) {
        if (text == name) return op;
    }
    return std::nullopt;
}

std::string_view step_of(IntentOp op) {
    return op == IntentOp::Delete ? "remove" : "move";
}

Result<std::int64_t> insert_intent(db::Connection& db, const FileIntent& intent) {
    TRY(
        db.execute("INSERT INTO file_intent (op, media_id, from_rel, to_rel, step, detail) VALUES (?1, ?2, "
                   "?3, ?4, ?5, ?6)",
                   intent_op_name(intent.op), intent.media_id, intent.from, intent.to, step_of(intent.op),
                   intent.detail.dump()));
    return db.last_insert_rowid();
}

template <typename T>
nlohmann::json nullable(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::string_view intent_op_name(IntentOp op) {
    for (const auto& [known, text] : kOpNames) {
        if (known == op) return text;
    }
    return "?";
}

namespace {

// Runs `write`, whose commit must be on the disk when it returns: the
// connection runs with synchronous NORMAL, whose commits may be lost in a
// power cut.  Called outside any transaction (a bug otherwise).  When the
// connection cannot be set back, what `write` committed stands and the
// failure is returned.
Result<void> commit_flushed(db::Connection& db, const char* caller,
                            const std::function<Result<void>()>& write) {
    if (sqlite3_get_autocommit(db.raw()) == 0) panic(fmt::format("{} called inside a transaction", caller));
    TRY(db.execute_batch("PRAGMA synchronous = FULL"));
    Result<void> written = write();
    Result<void> back = db.execute_batch("PRAGMA synchronous = NORMAL");
    if (!written.ok()) return written;
    return back;
}

}  // namespace

Result<std::int64_t> record_intent(db::Connection& db, const FileIntent& intent) {
    std::optional<std::int64_t> id;
    Result<void> recorded = commit_flushed(db, "record_intent", [&]() -> Result<void> {
        id = TRY(insert_intent(db, intent));
        return ok();
    });
    if (recorded.ok()) return *id;
    if (id) abandon_intent(db, *id);
    return recorded.error();
}

Result<std::int64_t> record_intent_in_transaction(db::Connection& db, const FileIntent& intent) {
    return insert_intent(db, intent);
}

Result<void> forget_intent(db::Connection& db, std::int64_t id) {
    TRY(db.execute("DELETE FROM file_intent WHERE id = ?1", id));
    return ok();
}

void abandon_intent(db::Connection& db, std::int64_t id) {
    // Left behind, the intent is judged from the disk at the next opening,
    // which finds the file where the operation left it.
    (void)forget_intent(db, id);
}

nlohmann::json location_detail(std::string_view name, const std::optional<std::string>& folder,
                               bool unsorted) {
    nlohmann::json detail = nlohmann::json::object();
    detail["name"] = name;
    detail["folder"] = nullable(folder);
    detail["unsorted"] = unsorted;
    return detail;
}

nlohmann::json new_media_detail(const NewMedia& media) {
    nlohmann::json detail = nlohmann::json::object();
    detail["contentHash"] = media.content_hash;
    detail["name"] = media.name;
    detail["kind"] = media.kind;
    detail["takenAt"] = media.taken_at;
    detail["importedAt"] = media.imported_at;
    detail["bytes"] = media.bytes;
    detail["unsorted"] = media.unsorted;
    detail["folder"] = nullable(media.folder);
    detail["phash"] = nullable(media.phash);
    detail["pixels"] = nullable(media.pixels);
    return detail;
}

namespace {

std::optional<std::string> text_field(const nlohmann::json& detail, const char* key) {
    auto it = detail.find(key);
    if (it == detail.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A field that may hold null: none when it is null, failure when it is
// missing or of another type.
template <typename T>
bool nullable_field(const nlohmann::json& detail, const char* key, std::optional<T>& out) {
    auto it = detail.find(key);
    if (it == detail.end()) return false;
    if (it->is_null()) {
        out.reset();
        return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else {
        if (!it->is_number_integer()) return false;
    }
    out = it->get<T>();
    return true;
}

}  // namespace

std::optional<NewMedia> new_media_from_detail(const nlohmann::json& detail, std::string_view rel_path) {
    NewMedia media;
    auto hash = text_field(detail, "contentHash");
    auto name = text_field(detail, "name");
    auto kind = text_field(detail, "kind");
    auto taken = text_field(detail, "takenAt");
    auto imported = text_field(detail, "importedAt");
    auto bytes = detail.find("bytes");
    auto unsorted = detail.find("unsorted");
    if (!hash || !name || !kind || !taken || !imported || bytes == detail.end() ||
        !bytes->is_number_integer() || unsorted == detail.end() || !unsorted->is_boolean())
        return std::nullopt;
    if (!nullable_field(detail, "folder", media.folder) || !nullable_field(detail, "phash", media.phash) ||
        !nullable_field(detail, "pixels", media.pixels))
        return std::nullopt;
    media.content_hash = std::move(*hash);
    media.name = std::move(*name);
    media.rel_path = std::string(rel_path);
    media.kind = std::move(*kind);
    media.taken_at = std::move(*taken);
    media.imported_at = std::move(*imported);
    media.bytes = bytes->get<std::int64_t>();
    media.unsorted = unsorted->get<bool>();
    return media;
}

Result<std::vector<StoredIntent>> pending_intents(db::Connection& db) {
    db::Statement st = TRY(db.prepare_cached(
        "SELECT id, op, media_id, from_rel, to_rel, step, detail FROM file_intent ORDER BY id"));
    return st.all_rows([](const db::Statement& row) -> Result<StoredIntent> {
        StoredIntent stored;
        stored.id = TRY(row.get<std::int64_t>(0));
        const std::string op = TRY(row.get<std::string>(1));
        stored.intent.media_id = TRY(row.get<std::optional<std::int64_t>>(2));
        stored.intent.from = TRY(row.get<std::string>(3));
        stored.intent.to = TRY(row.get<std::string>(4));
        const std::string step = TRY(row.get<std::string>(5));
        const std::string detail = TRY(row.get<std::string>(6));
        std::optional<IntentOp> known = op_from_name(op);
        nlohmann::json parsed = nlohmann::json::parse(detail, nullptr, false);
        if (known && !parsed.is_discarded() && parsed.is_object() && step == step_of(*known)) {
            stored.intent.op = *known;
            stored.intent.detail = std::move(parsed);
            stored.step = step;
        }
        return stored;
    });
}

Result<bool> intent_names_path(db::Connection& db, std::string_view rel) {
    return db.has_row("SELECT 1 FROM file_intent WHERE from_rel = ?1 OR to_rel = ?1 LIMIT 1", rel);
}

Result<bool> intent_names_media(db::Connection& db, std::int64_t media_id) {
    return db.has_row("SELECT 1 FROM file_intent WHERE media_id = ?1 LIMIT 1", media_id);
}

namespace {

// The largest group of items committed before the end, and what follows it.
constexpr std::size_t kLastEarlyCommit = 64;
constexpr std::size_t kNoMoreEarlyCommits = std::numeric_limits<std::size_t>::max();

bool same_move(const PlannedMove& a, const PlannedMove& b) {
    return a.intent.op == b.intent.op && a.intent.media_id == b.intent.media_id &&
           a.intent.from == b.intent.from && a.intent.to == b.intent.to && a.from == b.from && a.to == b.to;
}

}  // namespace

IntentBatch::~IntentBatch() {
    // What a failed end leaves is judged at the next opening.
    if (!ended_) (void)end();
}

void IntentBatch::plan(PlannedMove move) {
    destinations_.insert(move.to.native());
    if (move.intent.media_id) {
        if (auto it = by_media_.find(*move.intent.media_id); it != by_media_.end()) {
            Entry& entry = entries_[it->second];
            entry.rewrite = entry.recorded && !same_move(entry.move, move);
            entry.move = std::move(move);
            return;
        }
        by_media_[*move.intent.media_id] = entries_.size();
    }
    entries_.push_back(Entry{std::move(move)});
}

std::optional<fs::path> IntentBatch::planned_destination(std::int64_t media_id, std::string_view from) const {
    auto it = by_media_.find(media_id);
    if (it == by_media_.end()) return std::nullopt;
    const PlannedMove& planned = entries_[it->second].move;
    if (planned.intent.from != from || is_taken(planned.to)) return std::nullopt;
    return planned.to;
}

bool IntentBatch::is_destination(const fs::path& path) const {
    return destinations_.contains(path.native());
}

Result<void> IntentBatch::record_pending() {
    std::vector<Entry*> pending;
    for (Entry& entry : entries_) {
        if (!entry.recorded) pending.push_back(&entry);
    }
    std::vector<std::int64_t> ids;
    bool committed = false;
    Result<void> recorded = commit_flushed(*db_, "IntentBatch::move", [&]() -> Result<void> {
        db::Savepoint all = TRY(db::Savepoint::begin(*db_, "file_intents"));
        for (Entry* entry : pending) ids.push_back(TRY(insert_intent(*db_, entry->move.intent)));
        TRY(all.release());
        committed = true;
        return ok();
    });
    // Committed even when the connection could not be set back: then each is
    // forgotten at the end, its file unmoved.
    if (committed) {
        for (std::size_t i = 0; i < pending.size(); ++i) {
            pending[i]->id = ids[i];
            pending[i]->recorded = true;
            pending[i]->alone = pending.size() == 1;
        }
    }
    return recorded;
}

Result<IntentBatch::Entry*> IntentBatch::recorded_entry(const PlannedMove& move) {
    Entry* entry = nullptr;
    if (move.intent.media_id) {
        if (auto it = by_media_.find(*move.intent.media_id); it != by_media_.end())
            entry = &entries_[it->second];
    }
    if (entry == nullptr || !same_move(entry->move, move)) {
        plan(move);
        entry = move.intent.media_id ? &entries_[by_media_[*move.intent.media_id]] : &entries_.back();
    }
    // An intent recorded now must be on the disk on its own: the rows
    // waiting for their commit go first.
    if (!entry->recorded || entry->rewrite) TRY(commit_rows());
    if (!entry->recorded) {
        // The first move records the whole plan; later, an item recorded now is alone.
        TRY(record_pending());
    } else if (entry->rewrite) {
        TRY(commit_flushed(*db_, "IntentBatch::move", [&]() -> Result<void> {
            TRY(db_->execute("UPDATE file_intent SET from_rel = ?2, to_rel = ?3, detail = ?4 WHERE id = ?1",
                             entry->id, entry->move.intent.from, entry->move.intent.to,
                             entry->move.intent.detail.dump()));
            return ok();
        }));
        entry->rewrite = false;
        entry->alone = true;
    }
    if (move.intent.media_id) by_media_.erase(*move.intent.media_id);
    return entry;
}

AppError IntentBatch::move_back(const fs::path& root, Entry& entry, AppError failure) {
    AppError failed =
        move_back_after_failed_update(root, entry.move.from, entry.move.to, std::move(failure), entry.what);
    // Back in its old place, the rows that name it are right again; when it
    // could not go back, the intent stays so that the next opening points
    // the rows at where it is.
    if (is_taken(entry.move.from)) {
        if (entry.alone) abandon_intent(*db_, entry.id);
        entry.forgotten = entry.alone;
        folders_.insert(entry.move.from.parent_path());
    } else {
        entry.kept = true;
    }
    return failed;
}

Result<void> IntentBatch::commit_rows() {
    if (!rows_) return ok();
    std::vector<Entry*> waiting = std::move(waiting_);
    waiting_.clear();
    Result<void> committed = rows_->release();
    rows_.reset();
    if (committed.ok()) {
        if (!waiting.empty())
            kill_point(fmt::format("{}:committed", intent_op_name(waiting.front()->move.intent.op)));
        return ok();
    }
    // The rows are as they were before these items: their files go back,
    // the last moved first.  A file that cannot go back is the one to tell of.
    AppError failed = committed.error();
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
        AppError back = move_back(root_, **it, committed.error());
        if ((*it)->kept) failed = std::move(back);
    }
    return failed;
}

Result<void> IntentBatch::move(const fs::path& root, const PlannedMove& move,
                               const std::function<Result<void>()>& rows, Moved what) {
    root_ = root;
    Entry& entry = *TRY(recorded_entry(move));
    entry.what = what;
    const std::string_view op = intent_op_name(move.intent.op);
    kill_point(fmt::format("{}:recorded", op));
    if (Result<void> moved =
            what == Moved::Folder ? rename_folder(move.from, move.to) : move_file(move.from, move.to);
        !moved.ok()) {
        // move_file leaves the source whole and no part file.
        if (entry.alone) abandon_intent(*db_, entry.id);
        entry.forgotten = entry.alone;
        return moved;
    }
    if (entry.alone) {
        // The move must be on the disk before the rows that name its new
        // place.  A folder that cannot be flushed fails the writes after it
        // as well; the move itself stands.
        (void)platform::sync_folder(move.to.parent_path());
    } else {
        folders_.insert(move.to.parent_path());
    }
    kill_point(fmt::format("{}:moved", op));

    if (!entry.alone && !rows_) {
        auto begun = db::Savepoint::begin(*db_, "moved_rows");
        if (!begun.ok()) return move_back(root, entry, begun.error());
        rows_.emplace(std::move(begun).release_value());
    }
    // Among the rows of other items, `rows` undoes itself when it fails: a
    // savepoint per item would copy every page it changes once more.
    Result<void> done = !entry.alone ? rows() : [&]() -> Result<void> {
        db::Savepoint changed = TRY(db::Savepoint::begin(*db_, "file_intent"));
        TRY(rows());
        TRY(forget_intent(*db_, entry.id));
        return changed.release();
    }();
    if (!done.ok()) return move_back(root, entry, done.error());
    kill_point(fmt::format("{}:rows", op));
    if (entry.alone) {
        entry.forgotten = true;
        return ok();
    }
    waiting_.push_back(&entry);
    if (waiting_.size() < next_commit_at_) return ok();
    // 1, 2, 4... 64 items per commit, then the rest with the last: the first
    // items are soon committed, the many after them once (each commit writes
    // every index page its items changed, and those lie all over the indexes).
    next_commit_at_ = next_commit_at_ < kLastEarlyCommit ? next_commit_at_ * 2 : kNoMoreEarlyCommits;
    return commit_rows();
}

Result<void> IntentBatch::end() {
    if (ended_) return ok();
    ended_ = true;
    TRY(commit_rows());
    std::vector<const Entry*> left;
    for (const Entry& entry : entries_) {
        if (entry.recorded && !entry.forgotten && !entry.kept) left.push_back(&entry);
    }
    if (left.empty()) return ok();
    // Every move of the batch must be on the disk before the commit that
    // forgets the intents makes the rows naming the new places durable; when
    // that fails the intents stay, and the next opening finds each item done.
    if (!platform::sync_folders(folders_).ok()) return ok();
    kill_point(fmt::format("{}:flushed", intent_op_name(left.front()->move.intent.op)));
    // A failed commit leaves the intents for the next opening in the same way.
    (void)commit_flushed(*db_, "IntentBatch::end", [&]() -> Result<void> {
        db::Savepoint all = TRY(db::Savepoint::begin(*db_, "file_intents"));
        for (const Entry* entry : left) TRY(forget_intent(*db_, entry->id));
        return all.release();
    });
    return ok();
}

std::optional<db::Savepoint> plan_reads(db::Connection& db) {
    auto begun = db::Savepoint::begin(db, "plan_reads");
    if (!begun.ok()) return std::nullopt;
    return std::move(begun).release_value();
}

Result<void> move_under_intent(const fs::path& root, db::Connection& db, const FileIntent& intent,
                               const fs::path& from, const fs::path& to,
                               const std::function<Result<void>()>& rows, Moved what) {
    IntentBatch alone(db);
    TRY(alone.move(root, PlannedMove{intent, from, to}, rows, what));
    return alone.end();
}

}  // namespace mirelda
