// The catalogue of the view benchmarks: 100,000 generated media rows with
// folders, persons and faces, as a large real library has them.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"

namespace mirelda::bench {

inline constexpr int kMedia = 100000;
inline constexpr int kPersons = 300;
inline constexpr int kFaces = 40000;
inline constexpr int kTopFolders = 20;

inline std::string folder_name(int top, int sub) {
    std::string name = fmt::format("Dossier {:02}", top);
    if (sub > 0) name += fmt::format("/Sous-dossier {}", static_cast<char>('A' + sub - 1));
    return name;
}

// 100,000 media over ten years: a fifth in the inbox, one in twenty in the
// trash, the rest in 60 folders (20 at the top, two sub-folders each); 300
// persons, 40,000 faces, a fifth of them without a person; a cover file for
// every other person.
inline void fill_sample_catalogue(const std::filesystem::path& root, db::Connection& db) {
    std::mt19937_64 random(20240501);
    check(db.execute_batch("BEGIN"), "begin");
    for (int i = 0; i < kMedia; ++i) {
        NewMedia m;
        m.content_hash = fmt::format("{:064x}", i);
        m.name = fmt::format("IMG_{:08}.jpg", i);
        m.kind = i % 12 == 0 ? "video" : "photo";
        std::int64_t seconds = static_cast<std::int64_t>(random() % (10ull * 365 * 86400));
        m.taken_at = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", 2015 + seconds / (365 * 86400),
                                 1 + seconds / (31 * 86400) % 12, 1 + seconds / 86400 % 28,
                                 seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
        m.imported_at = "2025-01-01T00:00:00";
        m.bytes = 3000000;
        int kind = static_cast<int>(random() % 100);
        if (kind < 20) {
            m.unsorted = true;
            m.rel_path = "À trier/" + m.name;
        } else {
            std::string folder =
                folder_name(static_cast<int>(random() % kTopFolders) + 1, static_cast<int>(random() % 3));
            m.rel_path = folder + "/" + m.name;
            m.folder = std::move(folder);
        }
        std::int64_t id = check(insert_media(db, std::move(m)), "insert media");
        if (kind >= 95) {
            check(db.execute("UPDATE media SET trashed_at = '2025-02-01T00:00:00', trash_rel = rel_path, "
                             "unsorted = 0 WHERE id = ?1",
                             id),
                  "trash");
        }
    }
    for (int p = 1; p <= kPersons; ++p) {
        check(db.execute("INSERT INTO face_person (id, name) VALUES (?1, ?2)", p,
                         std::string_view(fmt::format("Personne {}", p))),
              "insert person");
        if (p % 2 == 0) {
            std::ofstream(faces_dir(root) / fmt::format("{}.jpg", p)) << "jpeg";
        }
    }
    for (int f = 0; f < kFaces; ++f) {
        std::int64_t media = static_cast<std::int64_t>(random() % kMedia) + 1;
        // A few persons hold many faces, as in a real library.
        std::optional<std::int64_t> person;
        if (random() % 5 != 0)
            person =
                static_cast<std::int64_t>(std::min<std::uint64_t>(random() % 64, random() % kPersons)) + 1;
        int rejected = random() % 20 == 0 ? 1 : 0;
        check(db.execute("INSERT INTO face (media_id, person_id, score, embedding, rejected) "
                         "VALUES (?1, ?2, 0.9, zeroblob(512), ?3)",
                         media, person, rejected),
              "insert face");
    }
    check(db.execute_batch("COMMIT"), "commit");
    check(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    for (int top = 1; top <= kTopFolders; ++top) {
        for (int sub = 1; sub <= 2; ++sub) std::filesystem::create_directories(root / folder_name(top, sub));
    }
}

}  // namespace mirelda::bench
