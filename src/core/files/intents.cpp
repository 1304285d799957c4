#include "core/files/intents.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <system_error>
#include <utility>

#include "core/db/savepoint.h"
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

Result<std::int64_t> record_intent(db::Connection& db, const FileIntent& intent) {
    if (sqlite3_get_autocommit(db.raw()) == 0) panic("record_intent called inside a transaction");
    // The connection runs with synchronous NORMAL, whose commits may be lost
    // in a power cut; this one must be on the disk before the file moves.
    TRY(db.execute_batch("PRAGMA synchronous = FULL"));
    Result<std::int64_t> id = insert_intent(db, intent);
    Result<void> back = db.execute_batch("PRAGMA synchronous = NORMAL");
    if (!id.ok()) return id;
    if (!back.ok()) {
        abandon_intent(db, id.value());
        return back.error();
    }
    return id;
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

Result<void> move_under_intent(const fs::path& root, db::Connection& db, const FileIntent& intent,
                               const fs::path& from, const fs::path& to,
                               const std::function<Result<void>()>& rows, Moved what) {
    const std::int64_t id = TRY(record_intent(db, intent));
    const std::string_view op = intent_op_name(intent.op);
    kill_point(fmt::format("{}:recorded", op));
    if (Result<void> moved = what == Moved::Folder ? rename_folder(from, to) : move_file(from, to);
        !moved.ok()) {
        abandon_intent(db, id);  // move_file leaves the source whole and no part file
        return moved;
    }
    // The move must be on the disk before the rows that name its new place.
    // A folder that cannot be flushed fails the writes after it as well; the
    // move itself stands.
    (void)platform::sync_folder(to.parent_path());
    kill_point(fmt::format("{}:moved", op));

    Result<void> done = [&]() -> Result<void> {
        db::Savepoint both = TRY(db::Savepoint::begin(db, "file_intent"));
        TRY(rows());
        TRY(forget_intent(db, id));
        return both.release();
    }();
    if (done.ok()) return ok();
    AppError failed = move_back_after_failed_update(root, from, to, done.error(), what);
    // Back in its old place, the rows that name it are right again; when it
    // could not go back, the intent stays so that the next opening points
    // the rows at where it is.
    std::error_code ec;
    if (fs::symlink_status(from, ec).type() != fs::file_type::not_found) abandon_intent(db, id);
    return failed;
}

}  // namespace mirelda
