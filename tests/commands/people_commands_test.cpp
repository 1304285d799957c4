// The person and photo-and-person commands in a running app, called as the
// interface calls them: the face and person rows, the cover files and the
// replies (the Snapshot of the view, the error text, the list of names); and
// the corrections as the grouping of later analyses, after a restart too,
// leaves them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_library_fixture.h"
#include "catalog/decode/decode.h"
#include "faces/covers.h"
#include "faces/embedding_blob.h"
#include "faces/face_models.h"
#include "faces/face_references.h"
#include "faces/face_store.h"
#include "faces/face_thread.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The row at `i`, or a text saying that there is none (a failed case must
// not read past the end).
std::string item(const std::vector<std::string>& rows, std::size_t i) {
    return i < rows.size() ? rows[i] : "(absent)";
}

struct FaceSpec {
    std::int64_t media = 0;
    std::optional<std::int64_t> person;
    double score = 0.9;
    bool rejected = false;
    bool weak = false;
};

class PeopleCommands : public test::CommandLibraryTest {
  protected:
    void SetUp() override {
        test::CommandLibraryTest::SetUp();
        photo_a = add_inbox("a.jpg");
        photo_b = add_inbox("b.jpg");
        photo_c = add_inbox("c.jpg");
    }

    void person(std::int64_t id, const std::string& name) {
        auto st = db.prepare("INSERT INTO face_person (id, name) VALUES (?1, ?2)");
        ASSERT_TRUE(st.ok() && st->bind_all(id, name).ok() && st->run().ok());
    }
    void named_default(std::int64_t id) { person(id, fmt::format("Personne {}", id)); }

    // A face whose image file holds "image {id}"; every face's embedding is
    // the same unit vector, so that a cover falls to the chosen face or, by
    // the tie rule, to the person's highest face id.
    std::int64_t face(const FaceSpec& f) {
        Embedding e{};
        e[0] = 1.0f;
        const auto blob = embedding_blob(e);
        auto st = db.prepare(
            "INSERT INTO face (media_id, person_id, score, embedding, rejected, weak) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(
            st->bind_all(f.media, f.person, f.score, std::span<const std::uint8_t>(blob), f.rejected, f.weak)
                .ok());
        EXPECT_TRUE(st->run().ok());
        const std::int64_t id = db.last_insert_rowid();
        test::write_file(face_image_path(root, id), fmt::format("image {}", id));
        return id;
    }

    // Every face: id|media|person|rejected|pinned.
    std::vector<std::string> face_rows() {
        return test::sql_rows(db, "SELECT id, media_id, person_id, rejected, pinned FROM face ORDER BY id");
    }
    // Every person: id|name|hidden|cover_face_id.
    std::vector<std::string> person_rows() {
        return test::sql_rows(db, "SELECT id, name, hidden, cover_face_id FROM face_person ORDER BY id");
    }
    std::string cover(std::int64_t person_id) {
        const fs::path p = person_cover_path(root, person_id);
        return fs::exists(p) ? test::read_file(p) : "(none)";
    }

    test::HeadlessApp::Reply call(const std::string& name, const json& args) {
        return app->invoke(name, args.dump());
    }
    // The people list of a Snapshot reply: id|name|count|hidden|cover or -.
    static std::vector<std::string> people_of(const std::string& snapshot) {
        std::vector<std::string> out;
        const json j = json::parse(snapshot);
        for (const json& p : j.at("people")) {
            out.push_back(fmt::format("{}|{}|{}|{}|{}", p.at("id").get<std::int64_t>(),
                                      p.at("name").get<std::string>(), p.at("count").get<std::uint32_t>(),
                                      p.at("hidden").get<bool>(), p.at("cover").is_null() ? "-" : "cover"));
        }
        return out;
    }

    // The program ended and started again on the library at `root`: a new
    // app with its own AppState and catalogue connection.
    void start_again() {
        app.reset();
        auto catalog = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(catalog.ok()) << error_text(catalog.error());
        auto state = std::make_shared<AppState>(AppConfig{root.string()}, std::move(catalog).release_value());
        app = std::make_unique<test::HeadlessApp>(handler(),
                                                  [state](platform::AppHandle h) { h.manage(state); });
        handle = app->handle();
    }
    // A run of the face analysis with no photo waiting, as at a start: its
    // two grouping passes, the program's own.
    void face_analysis() {
        sql("UPDATE media SET face_done = 1");
        auto hooks = std::make_shared<FaceScanHooks>();
        hooks->load_runtime = [] { return ok(); };
        hooks->wait = [](std::chrono::milliseconds) {};
        face_thread_main(handle, hooks);
    }
    // A library of its own where person 3, named `name`, has a face on photo
    // a and the same face on photo b; gives the face on a.
    std::int64_t person_on_two_photos(const std::string& name) {
        fresh_library();
        start_again();
        photo_a = add_inbox("a.jpg");
        photo_b = add_inbox("b.jpg");
        person(3, name);
        const std::int64_t on_a = face({photo_a, 3});
        face({photo_b, 3});
        return on_a;
    }
    // The analysis after a correction, then that of the next start.
    void analyses_across_a_restart() {
        face_analysis();
        start_again();
        face_analysis();
    }
    // The people list of a Snapshot of the faces view: id|name|count.
    std::vector<std::string> people_now() {
        std::vector<std::string> out;
        for (const json& p : people_json())
            out.push_back(fmt::format("{}|{}|{}", p.at("id").get<std::int64_t>(),
                                      p.at("name").get<std::string>(), p.at("count").get<std::uint32_t>()));
        return out;
    }
    // The people of a new `snapshot` of the faces view, as the reply has them.
    json people_json() {
        auto r = call("snapshot", {{"view", "faces"}});
        EXPECT_TRUE(r.ok) << r.text;
        if (!r.ok) return json::array();
        return json::parse(r.text).at("people");
    }
    // The people list of a new `snapshot` of the faces view: id|name|hidden|count.
    std::vector<std::string> people_in_next_view() {
        std::vector<std::string> out;
        for (const json& p : people_json()) {
            out.push_back(fmt::format("{}|{}|{}|{}", p.at("id").get<std::int64_t>(),
                                      p.at("name").get<std::string>(), p.at("hidden").get<bool>() ? 1 : 0,
                                      p.at("count").get<std::uint32_t>()));
        }
        return out;
    }

    std::int64_t photo_a = 0, photo_b = 0, photo_c = 0;
};

// ---- the people of the next view ----

// The people list is kept between views while the catalogue does not
// change: whichever command or worker writes face, person or media rows, and
// on whichever connection, the next view counts what it wrote.
TEST_F(PeopleCommands, EveryChangeShowsInThePeopleOfTheNextView) {
    person(3, "Alice");
    person(4, "Bob");
    face({photo_a, 3});
    face({photo_b, 3});
    face({photo_b, 4});
    face({photo_c, std::nullopt});
    struct Case {
        const char* command;
        json args;
        bool changes = true;  // emptying the trash takes only media no group counts
    };
    const std::vector<Case> cases = {
        {"rename_person", {{"id", 3}, {"name", "Aline"}, {"view", "faces"}}},
        {"set_person_hidden", {{"id", 4}, {"hidden", true}, {"view", "faces"}}},
        {"move_photo", {{"mediaId", photo_b}, {"fromId", 3}, {"toId", 4}, {"view", "faces"}}},
        {"reject_photo", {{"mediaId", photo_a}, {"personId", 3}, {"view", "faces"}}},
        {"create_person_for_media", {{"mediaId", photo_c}}},
        {"merge_people", {{"fromId", 5}, {"intoId", 4}, {"view", "faces"}}},
        {"trash_media", {{"ids", {photo_b}}, {"view", "faces"}}},
        {"restore_media", {{"ids", {photo_b}}, {"view", "faces"}}},
        {"trash_media", {{"ids", {photo_c}}, {"view", "faces"}}},
        {"empty_trash", {{"view", "faces"}}, false},
        {"delete_person", {{"id", 4}, {"view", "faces"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<std::string> before = test::plain_people_rows(db);
        EXPECT_EQ(people_in_next_view(), before);
        auto r = call(c.command, c.args);
        ASSERT_TRUE(r.ok) << r.text;
        const std::vector<std::string> after = test::plain_people_rows(db);
        if (c.changes) {
            EXPECT_NE(after, before);
        }
        EXPECT_EQ(people_in_next_view(), after);
    }

    // The face analysis stores a photo's faces on the app's connection; the
    // test's own connection writes too.
    std::vector<std::string> before = people_in_next_view();
    {
        AnalysedFace found;
        found.embedding[0] = 1.0f;
        found.score = 0.9f;
        found.side = 48;
        found.image.width = found.image.height = 48;
        found.image.layout = PixelLayout::Rgb8;
        found.image.pixels.assign(48 * 48 * 3, 120);
        Locked<FaceReferences> references;
        Locked<GlobalRejections> rejections;
        auto catalog = app_state(handle).catalog.lock();
        auto stored =
            store_photo_faces(*catalog, root, photo_a, {found}, references, rejections, kSfaceRecogniser);
        ASSERT_TRUE(stored.ok()) << error_text(stored.error());
    }
    EXPECT_NE(test::plain_people_rows(db), before);
    EXPECT_EQ(people_in_next_view(), test::plain_people_rows(db));
    before = people_in_next_view();
    db.execute("UPDATE face_person SET name = 'Ailleurs' WHERE id = 3").value();
    EXPECT_NE(test::plain_people_rows(db), before);
    EXPECT_EQ(people_in_next_view(), test::plain_people_rows(db));

    // Another library: its own people, none of this one's.
    auto r = call("set_library_path", {{"path", (test::fresh_dir("other") / "Photos").string()}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(people_in_next_view(), std::vector<std::string>{"0|Sans correspondance|0|0"});
}

// ---- rename_person ----

TEST_F(PeopleCommands, RenameTrimsUnicodeWhiteSpaceAndAllowsEightyCharacters) {
    named_default(7);
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "é";  // 160 bytes
    struct Case {
        std::string name;
        std::string stored;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"  Alice \t", "Alice"},
        {"\u3000Ana\u00A0\n", "Ana"},                              // ideographic and no-break spaces
        {"\u2028\u0085 Zoé Lefèvre \u202F\u205F", "Zoé Lefèvre"},  // inner space kept
        {"\u200BBen", "\u200BBen"},                                // a zero-width space is not white space
        {eighty, eighty},
        {"  " + eighty + "\u3000", eighty},  // counted after the trimming
        {eighty + "é", ""},
        {"", ""},
        {" \t\r\n\u3000\u00A0\u2003", ""},
        {"Personne 7", "Personne 7"},  // its own default name: unnamed again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.execute("UPDATE face_person SET name = 'avant' WHERE id = 7").value();
        auto r = call("rename_person", {{"id", 7}, {"name", c.name}, {"view", "faces"}});
        if (c.stored.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.text, "Indiquez un nom.");
            EXPECT_EQ(person_rows(), std::vector<std::string>{"7|avant|0|"});
        } else {
            ASSERT_TRUE(r.ok) << r.text;
            EXPECT_EQ(person_rows(), std::vector<std::string>{"7|" + c.stored + "|0|"});
            EXPECT_EQ(item(people_of(r.text), 1), "7|" + c.stored + "|0|false|-");
        }
    }

    // Id 0 names no person: nothing changes, the Snapshot is the reply.
    auto r = call("rename_person", {{"id", 0}, {"name", "Zéro"}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(person_rows(), std::vector<std::string>{"7|Personne 7|0|"});
}

// ---- merge_people ----

TEST_F(PeopleCommands, MergeKeepsTheNameByTheRuleBothWays) {
    struct Case {
        std::string from_name, into_name, kept;
    };
    // Persons 3 into 12, as the interface says the kept name will be.
    const std::vector<Case> cases = {
        {"Alice", "Personne 12", "Alice"},             // a named person lends its name
        {"Personne 3", "Personne 12", "Personne 12"},  // both unnamed
        {"Alice", "Bob", "Bob"},                       // both named
        {"Personne 3", "Bob", "Bob"},                  // only the kept one named
        {"personne 3", "Personne 12", "personne 3"},   // not the default name byte for byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from_name + " into " + c.into_name);
        sql("DELETE FROM face; DELETE FROM face_person");
        fs::remove_all(faces_dir(root));
        fs::create_directories(faces_dir(root));
        person(3, c.from_name);
        person(12, c.into_name);
        const std::int64_t kept = face({photo_a, 3, 0.9});
        const std::int64_t refused = face({photo_b, 3, 0.8, /*rejected=*/true});
        const std::int64_t own = face({photo_c, 12, 0.7});
        test::write_file(person_cover_path(root, 3), "ancienne 3");

        auto r = call("merge_people", {{"fromId", 3}, {"intoId", 12}, {"view", "person:12"}});
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(person_rows(), std::vector<std::string>{"12|" + c.kept + "|0|"});
        EXPECT_EQ(face_rows(), (std::vector<std::string>{
                                   fmt::format("{}|{}|12|0|1", kept, photo_a),
                                   fmt::format("{}|{}||1|0", refused, photo_b),  // refused for everyone
                                   fmt::format("{}|{}|12|0|0", own, photo_c),
                               }));
        EXPECT_EQ(cover(3), "(none)");
        EXPECT_EQ(cover(12), fmt::format("image {}", own));  // the tie goes to the higher id
        EXPECT_EQ(people_of(r.text), (std::vector<std::string>{"0|Sans correspondance|0|false|-",
                                                               "12|" + c.kept + "|2|false|cover"}));
    }
}

// A merge into a person that is gone (or into 0, or into itself) would
// leave faces naming no person: nothing changes, the Snapshot is the reply.
TEST_F(PeopleCommands, MergeIntoAMissingPersonOrZeroChangesNothing) {
    person(3, "Alice");
    face({photo_a, 3, 0.9});
    face({photo_b, 3, 0.8, /*rejected=*/true});
    test::write_file(person_cover_path(root, 3), "couverture 3");
    const auto faces_before = face_rows();
    const auto persons_before = person_rows();
    for (std::int64_t into : {std::int64_t{99}, std::int64_t{0}, std::int64_t{3}}) {
        SCOPED_TRACE(into);
        auto r = call("merge_people", {{"fromId", 3}, {"intoId", into}, {"view", "faces"}});
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(face_rows(), faces_before);
        EXPECT_EQ(person_rows(), persons_before);
        EXPECT_EQ(cover(3), "couverture 3");
        EXPECT_EQ(item(people_of(r.text), 1), "3|Alice|1|false|cover");
    }
}

// ---- delete_person, set_person_hidden ----

TEST_F(PeopleCommands, DeletedPersonsFacesAreRefusedForEveryone) {
    person(3, "Alice");
    named_default(4);
    const std::int64_t f1 = face({photo_a, 3});
    const std::int64_t f2 = face({photo_b, 3, 0.8, /*rejected=*/true});
    const std::int64_t other = face({photo_c, 4});
    test::write_file(person_cover_path(root, 3), "couverture 3");

    auto r = call("delete_person", {{"id", 3}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(face_rows(), (std::vector<std::string>{fmt::format("{}|{}||1|1", f1, photo_a),
                                                     fmt::format("{}|{}||1|1", f2, photo_b),
                                                     fmt::format("{}|{}|4|0|0", other, photo_c)}));
    EXPECT_EQ(person_rows(), std::vector<std::string>{"4|Personne 4|0|"});
    EXPECT_EQ(cover(3), "(none)");
    EXPECT_TRUE(fs::exists(face_image_path(root, f1)));  // face images stay
    EXPECT_EQ(people_of(r.text),
              (std::vector<std::string>{"0|Sans correspondance|0|false|-", "4|Personne 4|1|false|-"}));
}

TEST_F(PeopleCommands, HiddenPersonKeepsItsFaces) {
    person(3, "Alice");
    face({photo_a, 3});
    const auto faces_before = face_rows();
    auto r = call("set_person_hidden", {{"id", 3}, {"hidden", true}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(person_rows(), std::vector<std::string>{"3|Alice|1|"});
    EXPECT_EQ(item(people_of(r.text), 1), "3|Alice|1|true|-");
    r = call("set_person_hidden", {{"id", 3}, {"hidden", false}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(person_rows(), std::vector<std::string>{"3|Alice|0|"});
    EXPECT_EQ(face_rows(), faces_before);
}

// ---- reject_photo, reject_photos ----

TEST_F(PeopleCommands, RejectedPhotosLeaveThePersonAndItsCoverFollows) {
    person(3, "Alice");
    const std::int64_t a1 = face({photo_a, 3});
    const std::int64_t a2 = face({photo_a, 3});
    const std::int64_t b1 = face({photo_b, 3});
    const std::int64_t free_face = face({photo_a, std::nullopt});

    auto r = call("reject_photo", {{"mediaId", photo_a}, {"personId", 3}, {"view", "person:3"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(face_rows(),
              (std::vector<std::string>{
                  fmt::format("{}|{}|3|1|1", a1, photo_a), fmt::format("{}|{}|3|1|1", a2, photo_a),
                  fmt::format("{}|{}|3|0|0", b1, photo_b), fmt::format("{}|{}||0|0", free_face, photo_a)}));
    EXPECT_EQ(cover(3), fmt::format("image {}", b1));
    EXPECT_EQ(json::parse(r.text).at("media").size(), 1u);  // only photo b in the person's view

    // An empty list still remakes the cover; person 0 changes nothing.
    fs::remove(person_cover_path(root, 3));
    r = call("reject_photos", {{"ids", json::array()}, {"personId", 3}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(cover(3), fmt::format("image {}", b1));
    const auto before = face_rows();
    r = call("reject_photos", {{"ids", {photo_a, photo_b}}, {"personId", 0}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(face_rows(), before);

    r = call("reject_photos", {{"ids", {photo_b}}, {"personId", 3}, {"view", "faces"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(item(face_rows(), 2), fmt::format("{}|{}|3|1|1", b1, photo_b));
}

// ---- move_photo ----

TEST_F(PeopleCommands, MovedPhotoTakesAllItsFacesOfTheSource) {
    person(3, "Alice");
    person(4, "Bob");
    const std::int64_t mine = face({photo_a, 3});
    const std::int64_t refused_for_a = face({photo_a, 3, 0.8, /*rejected=*/true});
    const std::int64_t free_face = face({photo_b, std::nullopt});
    const std::int64_t refused_for_all = face({photo_b, std::nullopt, 0.8, /*rejected=*/true});
    const std::int64_t stays = face({photo_c, 3});
    test::write_file(person_cover_path(root, 3), "couverture 3");

    auto r = call("move_photo", {{"mediaId", photo_a}, {"fromId", 3}, {"toId", 4}, {"view", "person:3"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(item(face_rows(), 0), fmt::format("{}|{}|4|0|1", mine, photo_a));
    EXPECT_EQ(item(face_rows(), 1), fmt::format("{}|{}|4|0|1", refused_for_a, photo_a));
    EXPECT_EQ(cover(4), fmt::format("image {}", refused_for_a));
    EXPECT_EQ(cover(3), "couverture 3");  // the source's cover is not remade

    r = call("move_photo", {{"mediaId", photo_b}, {"fromId", 0}, {"toId", 4}, {"view", "person:0"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(face_rows(),
              (std::vector<std::string>{fmt::format("{}|{}|4|0|1", mine, photo_a),
                                        fmt::format("{}|{}|4|0|1", refused_for_a, photo_a),
                                        fmt::format("{}|{}|4|0|1", free_face, photo_b),
                                        fmt::format("{}|{}||1|0", refused_for_all, photo_b),  // stays refused
                                        fmt::format("{}|{}|3|0|0", stays, photo_c)}));
    EXPECT_EQ(cover(4), fmt::format("image {}", free_face));
}

// A move to 0, to its own source or to a person that is gone would leave
// faces without a person or naming no person: nothing changes, the Snapshot
// is the reply.
TEST_F(PeopleCommands, MoveToZeroItselfOrAMissingPersonChangesNothing) {
    person(3, "Alice");
    face({photo_a, 3});
    face({photo_a, 3, 0.8, /*rejected=*/true});
    face({photo_b, std::nullopt});
    struct Case {
        std::int64_t media, from, to;
    };
    const auto before = face_rows();
    for (const Case& c : {Case{photo_a, 3, 0}, Case{photo_a, 3, 3}, Case{photo_a, 3, 99}, Case{photo_b, 0, 0},
                          Case{photo_b, 0, 99}}) {
        SCOPED_TRACE(fmt::format("{} from {} to {}", c.media, c.from, c.to));
        auto r = call("move_photo",
                      {{"mediaId", c.media}, {"fromId", c.from}, {"toId", c.to}, {"view", "person:3"}});
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(face_rows(), before);
        EXPECT_EQ(person_rows(), std::vector<std::string>{"3|Alice|0|"});
        EXPECT_EQ(cover(3), "(none)");
        EXPECT_EQ(json::parse(r.text).at("view"), "person:3");
    }
}

// ---- set_group_cover ----

TEST_F(PeopleCommands, GroupCoverIsThePersonsBestFaceInThePhoto) {
    person(3, "Alice");
    const std::int64_t low = face({photo_a, 3, 0.7});
    const std::int64_t high = face({photo_a, 3, 0.95});
    const std::int64_t refused = face({photo_a, 3, 0.99, /*rejected=*/true});
    const std::int64_t elsewhere = face({photo_b, 3, 0.5});  // the higher id: the automatic choice

    auto r = call("set_group_cover", {{"personId", 3}, {"mediaId", photo_a}, {"view", "person:3"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(person_rows(), std::vector<std::string>{fmt::format("3|Alice|0|{}", high)});
    EXPECT_EQ(face_rows(), (std::vector<std::string>{fmt::format("{}|{}|3|0|0", low, photo_a),
                                                     fmt::format("{}|{}|3|0|1", high, photo_a),
                                                     fmt::format("{}|{}|3|1|0", refused, photo_a),
                                                     fmt::format("{}|{}|3|0|0", elsewhere, photo_b)}));
    EXPECT_EQ(cover(3), fmt::format("image {}", high));

    // The person's only face in photo c is refused; photo b has no face of 4.
    face({photo_c, 3, 0.9, /*rejected=*/true});
    const auto faces_before = face_rows();
    for (auto [person_id, media] :
         {std::pair{std::int64_t{3}, photo_c}, std::pair{std::int64_t{4}, photo_b}}) {
        r = call("set_group_cover", {{"personId", person_id}, {"mediaId", media}, {"view", "person:3"}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Visage introuvable dans ce groupe.");
    }
    EXPECT_EQ(face_rows(), faces_before);
    EXPECT_EQ(person_rows(), std::vector<std::string>{fmt::format("3|Alice|0|{}", high)});
}

// ---- the corrections and the grouping ----

// A person the user named, left with a single face of its own (its other
// photo refused, or deleted), keeps it through the analysis that follows
// and the one of the next start.
TEST_F(PeopleCommands, ANamedPersonKeepsItsLastFaceAcrossARestart) {
    struct Case {
        const char* name;
        std::function<void()> correct;
    };
    const std::vector<Case> cases = {
        {"its other photo refused",
         [this] {
             auto r = call("reject_photo", {{"mediaId", photo_b}, {"personId", 3}, {"view", "person:3"}});
             EXPECT_TRUE(r.ok) << r.text;
         }},
        {"its other photo deleted",
         [this] {
             auto r = call("trash_media", {{"ids", {photo_b}}, {"view", "person:3"}});
             EXPECT_TRUE(r.ok) << r.text;
             r = call("delete_forever", {{"ids", {photo_b}}, {"view", "trash"}});
             EXPECT_TRUE(r.ok) << r.text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same face twice: the refused one matches the one kept.
        const std::int64_t kept = person_on_two_photos("Alice");
        c.correct();
        analyses_across_a_restart();
        EXPECT_EQ(people_now(), (std::vector<std::string>{"0|Sans correspondance|0", "3|Alice|1"}));
        EXPECT_EQ(item(face_rows(), 0), fmt::format("{}|{}|3|0|0", kept, photo_a));
        auto r = call("snapshot", {{"view", "person:3"}});
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(json::parse(r.text).at("media").size(), 1u);
    }
}

// An automatic person whose every photo the user refused is no longer
// listed, at once and after later analyses; its row stays, and with it the
// refusals, which keep such faces away from it.
TEST_F(PeopleCommands, AnAutomaticPersonWithEveryPhotoRefusedIsNoLongerListed) {
    struct Case {
        const char* name;
        std::size_t refused;              // of its two photos, from the first
        std::vector<std::string> people;  // after the refusal
        std::vector<std::string> later;   // after the analysis, the restart and its analysis
    };
    const std::vector<Case> cases = {
        {"both photos refused", 2, {"0|Sans correspondance|0"}, {"0|Sans correspondance|0"}},
        // Its other face, alone, leaves it at the grouping.
        {"one refused, the other left by the grouping",
         1,
         {"0|Sans correspondance|0", "3|Personne 3|1"},
         {"0|Sans correspondance|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t on_a = person_on_two_photos("Personne 3");
        std::vector<std::int64_t> ids = {photo_a, photo_b};
        ids.resize(c.refused);
        auto r = call("reject_photos", {{"ids", ids}, {"personId", 3}, {"view", "faces"}});
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(people_now(), c.people);
        analyses_across_a_restart();
        EXPECT_EQ(people_now(), c.later);
        EXPECT_EQ(item(person_rows(), 0).substr(0, 13), "3|Personne 3|");
        EXPECT_EQ(item(face_rows(), 0), fmt::format("{}|{}|3|1|1", on_a, photo_a));
    }
}

// ---- create_person_for_media ----

TEST_F(PeopleCommands, NewPersonTakesThePhotosFreeFacesWeakOnesToo) {
    person(3, "Alice");
    const std::int64_t strong = face({photo_a, std::nullopt, 0.95});
    const std::int64_t weak = face({photo_a, std::nullopt, 0.6, false, /*weak=*/true});
    const std::int64_t refused_for_all = face({photo_a, std::nullopt, 0.99, /*rejected=*/true});
    const std::int64_t alices = face({photo_a, 3, 0.9});

    auto r = call("create_person_for_media", {{"mediaId", photo_a}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(person_rows(),
              (std::vector<std::string>{"3|Alice|0|", fmt::format("4|Personne 4|0|{}", strong)}));
    EXPECT_EQ(face_rows(), (std::vector<std::string>{fmt::format("{}|{}|4|0|1", strong, photo_a),
                                                     fmt::format("{}|{}|4|0|1", weak, photo_a),
                                                     fmt::format("{}|{}||1|0", refused_for_all, photo_a),
                                                     fmt::format("{}|{}|3|0|0", alices, photo_a)}));
    EXPECT_EQ(cover(4), fmt::format("image {}", strong));
    const json snapshot = json::parse(r.text);
    EXPECT_EQ(snapshot.at("view"), "person:4");
    EXPECT_EQ(snapshot.at("media").size(), 1u);
    EXPECT_EQ(people_of(r.text),
              (std::vector<std::string>{"0|Sans correspondance|0|false|-", "3|Alice|1|false|-",
                                        "4|Personne 4|1|false|cover"}));

    // No free face left: the person is made all the same, without a cover.
    r = call("create_person_for_media", {{"mediaId", photo_a}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(item(person_rows(), 2), "5|Personne 5|0|");
    EXPECT_EQ(cover(5), "(none)");
    EXPECT_EQ(json::parse(r.text).at("view"), "person:5");
}

// ---- other_groups ----

TEST_F(PeopleCommands, OtherGroupsAreUniqueNamesInByteOrder) {
    person(1, "Moi");
    person(2, "Zoé");
    person(3, "alice");
    person(4, "Zoé");  // another person of the same name
    person(5, "Élise");
    person(6, "Bob");
    person(7, "Refusée");
    face({photo_a, 1});
    face({photo_a, 2});
    face({photo_a, 3});
    face({photo_b, 4});
    face({photo_b, 5});
    face({photo_c, 6});
    face({photo_c, 7, 0.9, /*rejected=*/true});
    face({photo_c, std::nullopt});
    auto r = call("other_groups", {{"ids", {photo_a, photo_b, photo_c}}, {"personId", 1}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, R"(["Bob","Zoé","alice","Élise"])");

    r = call("other_groups", {{"ids", {photo_c}}, {"personId", 6}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "[]");
    r = call("other_groups", {{"ids", {photo_a}}, {"personId", 0}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "[]");
    r = call("other_groups", {{"ids", json::array()}, {"personId", 1}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "[]");
}

}  // namespace
}  // namespace mirelda
