#include "core/db/catalog.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <system_error>

#include "core/db/sqlite_error.h"

namespace mirelda::db {

namespace {

// The media table without the columns added later, which ensure_column puts
// after these twelve.  Every view counts the items of each folder:
// idx_media_filed holds all that count reads, in folder order.
constexpr std::string_view kMediaSchema = R"sql(
CREATE TABLE IF NOT EXISTS media (
    id INTEGER PRIMARY KEY,
    content_hash TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    rel_path TEXT NOT NULL,
    kind TEXT NOT NULL,
    taken_at TEXT NOT NULL,
    imported_at TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    unsorted INTEGER NOT NULL,
    folder TEXT,
    trashed_at TEXT,
    trash_rel TEXT
);
CREATE INDEX IF NOT EXISTS idx_media_library ON media(trashed_at, taken_at);
CREATE INDEX IF NOT EXISTS idx_media_inbox ON media(unsorted, trashed_at, taken_at);
CREATE INDEX IF NOT EXISTS idx_media_folder ON media(folder, trashed_at, taken_at);
CREATE INDEX IF NOT EXISTS idx_media_path ON media(rel_path);
CREATE INDEX IF NOT EXISTS idx_media_filed ON media(unsorted, trashed_at, folder);
)sql";

// idx_face_person_media holds all that the persons' counts read of a face.
constexpr std::string_view kFaceSchema = R"sql(
CREATE TABLE IF NOT EXISTS face_person (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    hidden INTEGER NOT NULL DEFAULT 0,
    cover_face_id INTEGER
);
CREATE TABLE IF NOT EXISTS face (
    id INTEGER PRIMARY KEY,
    media_id INTEGER NOT NULL,
    person_id INTEGER,
    score REAL NOT NULL,
    embedding BLOB NOT NULL,
    rejected INTEGER NOT NULL DEFAULT 0,
    pinned INTEGER NOT NULL DEFAULT 0,
    weak INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_face_media ON face(media_id);
CREATE INDEX IF NOT EXISTS idx_face_person ON face(person_id);
CREATE INDEX IF NOT EXISTS idx_face_person_media ON face(person_id, rejected, media_id);
CREATE TABLE IF NOT EXISTS duplicate_item (
    id INTEGER PRIMARY KEY,
    keeper_id INTEGER NOT NULL,
    rel_path TEXT NOT NULL,
    name TEXT NOT NULL,
    folder TEXT,
    bytes INTEGER NOT NULL,
    width INTEGER NOT NULL DEFAULT 0,
    height INTEGER NOT NULL DEFAULT 0,
    reason TEXT NOT NULL,
    resolved INTEGER NOT NULL DEFAULT 0
);
)sql";

// Which recogniser made the embeddings of table face: one row, its name.
// Embeddings of two recognisers cannot be compared, so the faces layer
// checks it at every opening (faces/recogniser_record.h).
constexpr std::string_view kRecogniserSchema = R"sql(
CREATE TABLE IF NOT EXISTS face_recogniser (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    name TEXT NOT NULL
);
)sql";

// The journal of file operations under way (core/files/intents.h): empty
// whenever no operation is between its file's move and its rows' change.
constexpr std::string_view kIntentSchema = R"sql(
CREATE TABLE IF NOT EXISTS file_intent (
    id INTEGER PRIMARY KEY,
    op TEXT NOT NULL,
    media_id INTEGER,
    from_rel TEXT NOT NULL,
    to_rel TEXT NOT NULL,
    step TEXT NOT NULL,
    detail TEXT NOT NULL
);
)sql";

// SQLite's LIKE ignores ASCII case, while folder names on disk do not: the
// folder-prefix matches must never mix up "Vacances" and "vacances".
// The library view reads the whole media table; the default 2 MB page cache
// would re-read a 100,000-item catalogue from the file at each view (64 MB
// here).
constexpr std::string_view kConnectionSetup = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA case_sensitive_like = ON;
PRAGMA cache_size = -65536;
)sql";

Result<void> bring_up_to_date(Connection& db) {
    TRY(db.execute_batch(kConnectionSetup));
    TRY(db.execute_batch(kMediaSchema));
    TRY(ensure_column(db, "media", "phash", "TEXT"));
    TRY(ensure_column(db, "media", "pixels", "INTEGER"));
    TRY(ensure_column(db, "media", "face_done", "INTEGER NOT NULL DEFAULT 0"));
    TRY(db.execute_batch(kFaceSchema));
    TRY(ensure_column(db, "face_person", "cover_face_id", "INTEGER"));
    TRY(ensure_column(db, "face", "weak", "INTEGER NOT NULL DEFAULT 0"));
    TRY(db.execute_batch(kRecogniserSchema));
    TRY(db.execute_batch(kIntentSchema));
    return ok();
}

// Opens and configures the connection; `alone` takes the file for this
// connection only, before its first access.  `no_room` tells whether a
// failure came from a disk without room.  On failure `db` closes as it goes
// out of scope.
Result<Connection> open_configured(const std::filesystem::path& path, bool alone, bool& no_room) {
    Connection db = TRY(Connection::open(path));
    int rc = sqlite3_busy_timeout(db.raw(), 8000);
    if (rc != SQLITE_OK) return sqlite_failure(db.raw(), rc);
    if (alone) TRY(db.execute_batch("PRAGMA locking_mode = EXCLUSIVE"));
    Result<void> ready = bring_up_to_date(db);
    if (!ready.ok()) {
        // The wal-index that cannot grow reports an I/O error of its own kind,
        // with the system's ENOSPC behind it.
        no_room = is_disk_full(ready.error()) || sqlite3_system_errno(db.raw()) == ENOSPC;
        return ready.error();
    }
    return db;
}

}  // namespace

std::filesystem::path catalog_path(const std::filesystem::path& library_root) {
    return library_root / ".mirelda" / "catalog.sqlite";
}

Result<Connection> open_catalog(const std::filesystem::path& database_path, bool* disk_full) {
    std::filesystem::path parent = database_path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return AppError::io(ec);
    }
    std::error_code ec;
    const bool existing = std::filesystem::file_size(database_path, ec) > 0 && !ec;
    bool no_room = false;
    Result<Connection> opened = open_configured(database_path, false, no_room);
    if (opened.ok() || !no_room || !existing) return opened;
    // Sharing the catalogue needs its wal-index in a file beside it, which a
    // full disk cannot extend.  Locked for this connection alone (the
    // program's only one), SQLite keeps that index in memory, and a catalogue
    // already up to date opens without writing anything.
    Result<Connection> alone = open_configured(database_path, true, no_room);
    if (alone.ok() && disk_full != nullptr) *disk_full = true;
    return alone;
}

Result<void> ensure_column(Connection& db, std::string_view table, std::string_view column,
                           std::string_view declaration) {
    Statement info = TRY(db.prepare(fmt::format("PRAGMA table_info({})", table)));
    while (TRY(info.step())) {
        std::string name = TRY(info.get<std::string>(1));
        if (name == column) return ok();
    }
    info.reset();
    return db.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
}

}  // namespace mirelda::db
