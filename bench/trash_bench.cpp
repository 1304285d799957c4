// Time of the start-up purge of the trash (purge_old_trash) for 4,989 expired
// items of a 25,000-item library, beside the two things it is made of, each
// done by a reference tool on an identical copy: `rm -r` of the same files
// (trash folders, thumbnails, previews), and Debian's sqlite3 shell deleting
// the same rows, faces and persons in one transaction.  Wall times of one
// run each (the purge cannot be repeated on the same library).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/files/trash.h"
#include "core/time_text.h"
#include "platform/local_time.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;

namespace {

constexpr int kLive = 20000;
constexpr int kExpired = 4989;
constexpr int kRecent = 500;  // trashed 10 days ago: they stay
constexpr int kPersons = 300;
constexpr std::size_t kFileBytes = 8192;

using bench::check;
using bench::fail;
using bench::shell_quote;

void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

using bench::seconds_since;

// The files of one trashed item below `data` (a library's .mirelda or the
// reference copy): its trash folder with the file, its thumbnail, and for one
// item in three its preview.
void write_item_files(const fs::path& data, std::int64_t id, const std::string& name,
                      const std::string& bytes) {
    write_bytes(data / "corbeille" / std::to_string(id) / name, bytes);
    write_bytes(data / "thumbs" / fmt::format("{}.jpg", id), bytes.substr(0, kFileBytes / 2));
    if (id % 3 == 0) write_bytes(data / "previews" / fmt::format("{}-full.jpg", id), bytes);
}

// 20,000 live items, 4,989 trashed 40 days ago and 500 trashed 10 days ago;
// 300 persons; two faces per item, the faces of the first 60 persons only on
// expired items, so that the purge also removes those persons.
void fill(const fs::path& root, const fs::path* reference, db::Connection& db, std::int64_t now) {
    const std::string expired_at = date_time_text(platform::local_from_unix(now - 40 * 86400));
    const std::string recent_at = date_time_text(platform::local_from_unix(now - 10 * 86400));
    std::mt19937_64 random(20240501);
    std::string bytes(kFileBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    check(db.execute_batch("BEGIN"), "begin");
    for (int p = 1; p <= kPersons; ++p) {
        check(db.execute("INSERT INTO face_person (id, name) VALUES (?1, ?2)", p,
                         std::string_view(fmt::format("Personne {}", p))),
              "insert person");
    }
    for (int i = 0; i < kLive + kExpired + kRecent; ++i) {
        const bool expired = i >= kLive && i < kLive + kExpired;
        const bool trashed = i >= kLive;
        NewMedia m;
        m.content_hash = fmt::format("{:064x}", i);
        m.name = fmt::format("IMG_{:08}.jpg", i);
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2025-01-01T00:00:00";
        m.bytes = static_cast<std::int64_t>(kFileBytes);
        m.rel_path = "Dossier/" + m.name;
        m.folder = "Dossier";
        std::int64_t id = check(insert_media(db, std::move(m)), "insert media");
        for (int f = 0; f < 2; ++f) {
            std::int64_t person = expired && f == 0
                                      ? 1 + static_cast<std::int64_t>(random() % 60)
                                      : 61 + static_cast<std::int64_t>(random() % (kPersons - 60));
            check(db.execute("INSERT INTO face (media_id, person_id, score, embedding, rejected) "
                             "VALUES (?1, ?2, 0.9, zeroblob(512), 0)",
                             id, person),
                  "insert face");
        }
        if (!trashed) continue;
        const std::string name = fmt::format("IMG_{:08}.jpg", i);
        check(
            db.execute("UPDATE media SET trashed_at = ?1, trash_rel = rel_path, rel_path = ?2, unsorted = 0 "
                       "WHERE id = ?3",
                       expired ? expired_at : recent_at,
                       std::string_view(fmt::format(".mirelda/corbeille/{}/{}", id, name)), id),
            "trash");
        if (reference == nullptr) continue;  // rows only
        write_item_files(root / ".mirelda", id, name, bytes);
        if (expired) write_item_files(*reference, id, name, bytes);
    }
    check(db.execute_batch("COMMIT"), "commit");
    check(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}

std::int64_t count(db::Connection& db, const char* sql) {
    db::Statement st = check(db.prepare(sql), "count");
    auto n =
        check(st.optional_row([](const db::Statement& row) { return row.get<std::int64_t>(0); }), "count");
    return n.value_or(-1);
}

// The sqlite3 shell's time for the purge's rows, faces and persons, deleted
// in one transaction from a copy of the catalogue.
double shell_seconds(const fs::path& database, std::int64_t now) {
    const std::string cutoff = date_time_text(platform::local_from_unix(now - kTrashPurgeAgeSeconds));
    const std::string expired =
        fmt::format("SELECT id FROM media WHERE trashed_at IS NOT NULL AND trashed_at < '{}'", cutoff);
    const std::string script = fmt::format(
        "BEGIN; DELETE FROM face WHERE media_id IN ({0}); "
        "DELETE FROM face_person WHERE id NOT IN (SELECT person_id FROM face WHERE person_id IS NOT NULL); "
        "DELETE FROM media WHERE id IN ({0}); COMMIT;",
        expired);
    auto t0 = Clock::now();
    if (std::system(("sqlite3 " + shell_quote(database.string()) + " " + shell_quote(script)).c_str()) != 0)
        fail("sqlite3 failed");
    return seconds_since(t0);
}

// One library, purged once: its figures and what is left, checked.
void run_case(const fs::path& dir, bool with_files, std::int64_t now) {
    fs::path root = dir / "bibliotheque";
    fs::path reference = dir / "reference";
    check(ensure_library_layout(root), "layout");
    {
        db::Connection db = check(db::open_catalog(db::catalog_path(root)), "open");
        fill(root, with_files ? &reference : nullptr, db, now);
    }
    // The shell works on a copy of the catalogue, so that both start alike.
    fs::path shell_db = dir / "copie.sqlite";
    fs::copy_file(db::catalog_path(root), shell_db);
    if (std::system("sync") != 0) fail("sync failed");

    db::Connection db = check(db::open_catalog(db::catalog_path(root)), "open");
    auto t0 = Clock::now();
    std::uint32_t purged = check(purge_old_trash(root, db, now), "purge");
    const double purge_s = seconds_since(t0);
    double rm_s = 0;
    if (with_files) {
        t0 = Clock::now();
        if (std::system(("rm -r " + shell_quote(reference.string())).c_str()) != 0) fail("rm -r failed");
        rm_s = seconds_since(t0);
    }
    const double shell_s = shell_seconds(shell_db, now);

    std::printf("%s:\n", with_files
                             ? "rows with their files (trash folder, thumbnail, a preview for one in three)"
                             : "rows only (no file on disk)");
    std::printf("  purge_old_trash                         %8.3f s  (%u items deleted)\n", purge_s, purged);
    if (with_files) std::printf("  rm -r of the same files                 %8.3f s\n", rm_s);
    std::printf("  sqlite3 shell, same rows in one commit  %8.3f s\n", shell_s);
    if (with_files) {
        std::printf("  purge_old_trash / (rm -r + sqlite3)     %8.2f x\n", purge_s / (rm_s + shell_s));
    } else {
        std::printf("  purge_old_trash / sqlite3 shell         %8.2f x\n", purge_s / shell_s);
    }
    const std::int64_t rows = count(db, "SELECT COUNT(*) FROM media");
    const std::int64_t trashed = count(db, "SELECT COUNT(*) FROM media WHERE trashed_at IS NOT NULL");
    const std::int64_t persons = count(db, "SELECT COUNT(*) FROM face_person");
    const std::int64_t faces = count(db, "SELECT COUNT(*) FROM face");
    const auto folders = std::distance(fs::directory_iterator(trash_dir(root)), fs::directory_iterator());
    std::printf("  left: %lld rows, %lld trashed, %lld persons, %lld faces, %lld trash folders\n",
                static_cast<long long>(rows), static_cast<long long>(trashed),
                static_cast<long long>(persons), static_cast<long long>(faces),
                static_cast<long long>(folders));
    const bool right = purged == kExpired && rows == kLive + kRecent && trashed == kRecent &&
                       persons == kPersons - 60 && faces == 2 * (kLive + kRecent) &&
                       folders == (with_files ? kRecent : 0);
    if (!right) fail("the purge left something else than expected");
}

}  // namespace

int main() {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        fail("sqlite3 is missing (Debian package sqlite3)");
    fs::path dir =
        fs::temp_directory_path() / ("mirelda-trash-bench-" + std::to_string(std::random_device{}()));
    std::printf("library of %d items: %d expired in the trash, %d trashed recently; %d persons, %d faces\n",
                kLive + kExpired + kRecent, kExpired, kRecent, kPersons, 2 * (kLive + kExpired + kRecent));
    const std::int64_t now = platform::unix_seconds_now();
    run_case(dir / "rows", false, now);
    run_case(dir / "files", true, now);
    fs::remove_all(dir);
    return 0;
}
