#include "core/views/people.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "core/files/layout.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

constexpr std::string_view kFreeFacesSql =
    "SELECT COUNT(DISTINCT m.id)\n"
    "         FROM face f\n"
    "         JOIN media m ON m.id = f.media_id\n"
    "         WHERE f.person_id IS NULL AND f.rejected = 0 AND m.trashed_at IS NULL";

// The faces and media that do not count are left out by the joins (a person
// without any still gets its row, counted 0), so that no rejected face has
// its media looked up.
constexpr std::string_view kPersonsSql =
    "SELECT p.id, p.name, p.hidden, COUNT(DISTINCT m.id)\n"
    "         FROM face_person p\n"
    "         LEFT JOIN face f ON f.person_id = p.id AND f.rejected = 0\n"
    "         LEFT JOIN media m ON m.id = f.media_id AND m.trashed_at IS NULL\n"
    "         GROUP BY p.id\n"
    "         ORDER BY 4 DESC, p.name COLLATE NOCASE, p.id";

std::optional<std::string> cover_of(const std::filesystem::path& faces, std::int64_t person_id) {
    std::filesystem::path cover = faces / fmt::format("{}.jpg", person_id);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(cover, ec)) return std::nullopt;
    return platform::to_valid_utf8(cover.native());
}

}  // namespace

std::string_view free_faces_sql() {
    return kFreeFacesSql;
}

std::string_view persons_sql() {
    return kPersonsSql;
}

Result<std::vector<PersonEntry>> list_people(const std::filesystem::path& library_root, db::Connection& db) {
    std::vector<PersonEntry> people;
    db::Statement free_faces = TRY(db.prepare_cached(kFreeFacesSql));
    std::int64_t free_count =
        TRY(free_faces.one_row([](const db::Statement& row) { return row.get<std::int64_t>(0); }));
    people.push_back(
        PersonEntry{0, "Sans correspondance", static_cast<std::uint32_t>(free_count), false, {}});

    std::filesystem::path faces = faces_dir(library_root);
    db::Statement persons = TRY(db.prepare_cached(kPersonsSql));
    while (TRY(persons.step())) {
        PersonEntry person;
        person.id = TRY(persons.get<std::int64_t>(0));
        person.name = TRY(persons.get<std::string>(1));
        person.hidden = TRY(persons.get<std::int64_t>(2)) != 0;
        person.count = static_cast<std::uint32_t>(TRY(persons.get<std::int64_t>(3)));
        person.cover = cover_of(faces, person.id);
        people.push_back(std::move(person));
    }
    persons.reset();
    return people;
}

}  // namespace mirelda
