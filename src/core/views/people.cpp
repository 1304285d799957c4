#include "core/views/people.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/files/layout.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

// The counts are made here from three reads of covering indexes: a join
// from each face to its media row in SQL costs one lookup in the media table
// per face, which in a large library is most of the time of every view.
constexpr std::string_view kLiveMediaSql = "SELECT id FROM media WHERE trashed_at IS NULL";
constexpr std::string_view kFreeFacesSql =
    "SELECT media_id FROM face WHERE person_id IS NULL AND rejected = 0";
constexpr std::string_view kPersonFacesSql =
    "SELECT person_id, media_id FROM face WHERE person_id IS NOT NULL AND rejected = 0";
// In the order of the list for equal counts: the counts sort them stably.
// An automatic person ("Personne {id}") whose every face is refused for it
// has nothing left to show; its row stays, and with it the refusals.
constexpr std::string_view kPersonsSql =
    "SELECT id, name, hidden FROM face_person p WHERE NOT (name = ('Personne ' || id)"
    " AND EXISTS (SELECT 1 FROM face WHERE person_id = p.id)"
    " AND NOT EXISTS (SELECT 1 FROM face WHERE person_id = p.id AND rejected = 0))"
    " ORDER BY name COLLATE NOCASE, id";

std::optional<std::string> cover_of(const std::filesystem::path& faces, std::int64_t person_id) {
    std::filesystem::path cover = faces / fmt::format("{}.jpg", person_id);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(cover, ec)) return std::nullopt;
    return platform::to_valid_utf8(cover.native());
}

Result<std::vector<std::int64_t>> live_media_ids(db::Connection& db) {
    db::Statement live = TRY(db.prepare_cached(kLiveMediaSql));
    std::vector<std::int64_t> ids =
        TRY(live.all_rows([](const db::Statement& row) { return row.get<std::int64_t>(0); }));
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool is_live(const std::vector<std::int64_t>& live, std::int64_t media_id) {
    return std::binary_search(live.begin(), live.end(), media_id);
}

// (person, media) of every face that is not rejected and whose media is
// live, each pair once, in order.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> person_media(
    db::Connection& db, const std::vector<std::int64_t>& live) {
    using Pair = std::pair<std::int64_t, std::int64_t>;
    db::Statement faces = TRY(db.prepare_cached(kPersonFacesSql));
    std::vector<Pair> pairs = TRY(faces.all_rows([](const db::Statement& row) -> Result<Pair> {
        const std::int64_t person = TRY(row.get<std::int64_t>(0));
        return Pair{person, TRY(row.get<std::int64_t>(1))};
    }));
    std::erase_if(pairs, [&](const Pair& face) { return !is_live(live, face.second); });
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

Result<std::uint32_t> free_media_count(db::Connection& db, const std::vector<std::int64_t>& live) {
    db::Statement faces = TRY(db.prepare_cached(kFreeFacesSql));
    std::vector<std::int64_t> media =
        TRY(faces.all_rows([](const db::Statement& row) { return row.get<std::int64_t>(0); }));
    std::erase_if(media, [&](std::int64_t id) { return !is_live(live, id); });
    std::sort(media.begin(), media.end());
    return static_cast<std::uint32_t>(std::unique(media.begin(), media.end()) - media.begin());
}

// The list without its covers, as the statements give it.
Result<std::vector<PersonEntry>> count_people(db::Connection& db) {
    const std::vector<std::int64_t> live = TRY(live_media_ids(db));
    std::vector<PersonEntry> people;
    const std::uint32_t free_count = TRY(free_media_count(db, live));
    people.push_back(PersonEntry{0, "Sans correspondance", free_count, false, {}});

    const std::vector<std::pair<std::int64_t, std::int64_t>> counted = TRY(person_media(db, live));
    db::Statement persons = TRY(db.prepare_cached(kPersonsSql));
    while (TRY(persons.step())) {
        PersonEntry person;
        person.id = TRY(persons.get<std::int64_t>(0));
        person.name = TRY(persons.get<std::string>(1));
        person.hidden = TRY(persons.get<std::int64_t>(2)) != 0;
        const auto first =
            std::lower_bound(counted.begin(), counted.end(), person.id,
                             [](const auto& face, std::int64_t id) { return face.first < id; });
        const auto last = std::upper_bound(first, counted.end(), person.id,
                                           [](std::int64_t id, const auto& face) { return id < face.first; });
        person.count = static_cast<std::uint32_t>(last - first);
        people.push_back(std::move(person));
    }
    persons.reset();
    std::stable_sort(people.begin() + 1, people.end(),
                     [](const PersonEntry& a, const PersonEntry& b) { return a.count > b.count; });
    return people;
}

// What list_people keeps with the connection: the list without its covers,
// and the catalogue's generation it was counted at.
struct KeptPeople {
    std::optional<std::uint64_t> generation;
    std::vector<PersonEntry> people;
};

}  // namespace

std::vector<std::string_view> people_statements() {
    return {kLiveMediaSql, kFreeFacesSql, kPersonFacesSql, kPersonsSql};
}

Result<std::vector<PersonEntry>> list_people(const std::filesystem::path& library_root, db::Connection& db) {
    // Read before the counting: a commit of another connection in between
    // leaves an older number with newer counts, which the next call finds
    // out of date.
    const std::optional<std::uint64_t> generation = TRY(db.generation());
    KeptPeople& kept = db.kept<KeptPeople>();
    std::vector<PersonEntry> people;
    if (generation && kept.generation == generation) {
        people = kept.people;
    } else {
        people = TRY(count_people(db));
        if (generation) {
            kept.generation = generation;
            kept.people = people;
        }
    }
    const std::filesystem::path faces = faces_dir(library_root);
    for (std::size_t i = 1; i < people.size(); ++i) people[i].cover = cover_of(faces, people[i].id);
    return people;
}

}  // namespace mirelda
