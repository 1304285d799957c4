/*
 * Compares the JSON sent to the interface as exact text, so that key order, escapes and nulls all
 * count. The first tests fill records by hand and pass them to the row, snapshot and reply
 * writers; the ViewsTest ones start from a catalogue filled by the fixture. A snapshot can reach
 * its text by two routes: build_snapshot then snapshot_to_json, or view_snapshot_json straight
 * from the state. The last tests run both on the same state and require the same text, or the same
 * error. A key added to a record therefore has to be added to the expected texts here, at its
 * right place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/records/snapshot_json.h"
#include "commands/records/snapshot_reply.h"
#include "commands/records/view_json.h"
#include "core/views/snapshot.h"
#include "core/views_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The type of the row picks the row_json overload, so one helper serves media items, counts,
// folders and persons alike.
template <typename Row>
std::string dump(const Row& row) {
    return row_json(row);
}

// Keys follow a fixed order, and an optional without a value is written as null with its key kept,
// so a reader finds the same keys in each row of a type.
TEST(Records, RowsAreWrittenWithTheirKeysInOrder) {
    EXPECT_EQ(dump(MediaItem{12, "a.jpg", "photo", "2024-05-01T10:00:00", "2024-06-01T08:00:00",
                             "Vacances/Italie"}),
              R"({"id":12,"name":"a.jpg","kind":"photo","takenAt":"2024-05-01T10:00:00",)"
              R"("groupAt":"2024-06-01T08:00:00","folder":"Vacances/Italie"})");
    EXPECT_EQ(dump(MediaItem{-3, "b.mov", "video", "t", "g", std::nullopt}),
              R"({"id":-3,"name":"b.mov","kind":"video","takenAt":"t","groupAt":"g","folder":null})");
    // 4294967295 is the largest unsigned 32-bit number; written through a signed 32-bit type it
    // would come out as -1.
    EXPECT_EQ(dump(ViewCounts{4294967295u, 0, 7}), R"({"library":4294967295,"inbox":0,"trash":7})");
    EXPECT_EQ(dump(FolderEntry{"Vacances/Italie", "Italie", 1, 3}),
              R"({"name":"Vacances/Italie","label":"Italie","depth":1,"count":3})");
    EXPECT_EQ(dump(PersonEntry{0, "Sans correspondance", 0, false, std::nullopt}),
              R"({"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null})");
    // 9223372036854775807 is the largest signed 64-bit id. Passing through a double would round it
    // to 9223372036854775808, so the digits must come from the integer itself.
    EXPECT_EQ(dump(PersonEntry{9223372036854775807, "Zoé", 2, true, "/lib/.mirelda/faces/7.jpg"}),
              R"({"id":9223372036854775807,"name":"Zoé","count":2,"hidden":true,)"
              R"("cover":"/lib/.mirelda/faces/7.jpg"})");
}

TEST(Records, TextsAreEscapedAndAccentsKept) {
    MediaItem item{1, "l'été \"42\"\\x\n\ty\x01.jpg", "photo", "t", "g", "Fête/À voir"};
    EXPECT_EQ(dump(item), R"({"id":1,"name":"l'été \"42\"\\x\n\ty\u0001.jpg","kind":"photo",)"
                          R"("takenAt":"t","groupAt":"g","folder":"Fête/À voir"})");
}

// A default Snapshot drops no key: empty lists are [] and empty texts are "", not null.
// askEmptyFolder is the one flag that starts as true.
TEST(Records, EmptySnapshotWritesEveryKeyInOrder) {
    auto json = snapshot_to_json(Snapshot{});
    ASSERT_TRUE(json.ok()) << error_text(json.error());
    EXPECT_EQ(json.value(),
              R"({"media":[],"folders":[],"counts":{"library":0,"inbox":0,"trash":0},"view":"",)"
              R"("people":[],"facesMode":"","facesDone":0,"facesTotal":0,"facesRunning":false,)"
              R"("askEmptyFolder":true,"backupPath":"","backupMirror":false,"backupAt":""})");
}

// Gives each top-level key of the JSON a value other than its default, and keeps neighbouring
// numbers different (counts 2, 1, 0; faces 1 of 2), so that a dropped or swapped field changes the
// text.
Snapshot sample() {
    Snapshot s;
    s.media = {{5, "b.jpg", "photo", "2024-01-02T00:00:00", "2024-01-02T00:00:00", std::nullopt},
               {4, "a.mp4", "video", "2024-01-01T00:00:00", "2024-01-01T00:00:00", "Vacances"}};
    s.folders = {{"Vacances", "Vacances", 0, 1}};
    s.counts = {2, 1, 0};
    s.view = "library";
    s.people = {{0, "Sans correspondance", 1, false, std::nullopt}, {3, "Léa", 1, false, "/c/3.jpg"}};
    s.facesMode = "off";
    s.facesDone = 1;
    s.facesTotal = 2;
    s.facesRunning = true;
    s.askEmptyFolder = false;
    s.backupPath = "/b";
    s.backupMirror = true;
    s.backupAt = "2024-01-03T00:00:00";
    return s;
}

// The text of sample(), written by hand and shared by the tests of the plain, the embedded and the
// replied snapshot. It must change together with sample(). The raw literals are joined with
// nothing between them, so each comma has to stand inside one of them.
constexpr const char* kSampleJson =
    R"({"media":[{"id":5,"name":"b.jpg","kind":"photo","takenAt":"2024-01-02T00:00:00",)"
    R"("groupAt":"2024-01-02T00:00:00","folder":null},{"id":4,"name":"a.mp4","kind":"video",)"
    R"("takenAt":"2024-01-01T00:00:00","groupAt":"2024-01-01T00:00:00","folder":"Vacances"}],)"
    R"("folders":[{"name":"Vacances","label":"Vacances","depth":0,"count":1}],)"
    R"("counts":{"library":2,"inbox":1,"trash":0},"view":"library",)"
    R"("people":[{"id":0,"name":"Sans correspondance","count":1,"hidden":false,"cover":null},)"
    R"({"id":3,"name":"Léa","count":1,"hidden":false,"cover":"/c/3.jpg"}],)"
    R"("facesMode":"off","facesDone":1,"facesTotal":2,"facesRunning":true,)"
    R"("askEmptyFolder":false,"backupPath":"/b","backupMirror":true,"backupAt":"2024-01-03T00:00:00"})";

TEST(Records, FilledSnapshotJsonWhole) {
    auto json = snapshot_to_json(sample());
    ASSERT_TRUE(json.ok()) << error_text(json.error());
    EXPECT_EQ(json.value(), kSampleJson);
}

TEST(Records, SnapshotWritesIntoAnotherRecord) {
    // As the start-up record embeds it.
    std::string text;
    // The writer appends to a string owned by the caller, which must outlive it. It also places
    // the commas: none is written here, yet one is expected before "snapshot".
    JsonWriter outer(text);
    outer.begin_object();
    outer.key("libraryPath");
    outer.text("/lib");
    outer.key("snapshot");
    // Writes the snapshot as one object, the value of the key just given. Without that key the
    // outer object would hold a value with no name.
    write_snapshot_json(sample(), outer);
    outer.end_object();
    EXPECT_EQ(text, std::string(R"({"libraryPath":"/lib","snapshot":)") + kSampleJson + "}");
}

TEST(Records, PeopleAreWrittenAsTheirKey) {
    std::string text;
    JsonWriter object(text);
    object.begin_object();
    object.key("view");
    object.text("faces");
    // Unlike write_snapshot_json, this one writes its own key "people" before the list, so it is
    // called inside an open object with no key pending.
    write_people_json({{0, "Sans correspondance", 0, false, std::nullopt}}, object);
    object.end_object();
    EXPECT_EQ(text,
              R"({"view":"faces","people":[{"id":0,"name":"Sans correspondance","count":0,"hidden":false,)"
              R"("cover":null}]})");
}

TEST(Records, TextThatIsNotUtf8CannotBeWritten) {
    Snapshot s;
    // 0xFF cannot occur in UTF-8. The index 3 in the expected message counts bytes from the start
    // of this text (b, a, d, then 0xFF), not from the start of the JSON.
    s.media.push_back({1, "bad\xff.jpg", "photo", "t", "g", std::nullopt});
    auto json = snapshot_to_json(std::move(s));
    ASSERT_FALSE(json.ok());
    // The failure has to be of the JSON kind, as a parsing error is, and not a plain message.
    EXPECT_TRUE(json.error().is_json());
    EXPECT_EQ(error_text(json.error()),
              "[json.exception.type_error.316] invalid UTF-8 byte at index 3: 0xFF");
}

// The writer's strings against nlohmann's own dump(), the form the records
// had when they were written through it: every ASCII byte, multi-byte
// characters, and texts that are not UTF-8 (refused with the reader's text).
TEST(Records, TextsAreWrittenAsTheJsonLibraryWritesThem) {
    std::vector<std::string> texts;
    // The letters on both sides show that an escape neither swallows nor changes its neighbours.
    // Adding the character to a std::string keeps c = 0 as a real byte, where a C string would
    // end.
    for (int c = 0; c < 0x80; ++c) texts.push_back(std::string("a") + static_cast<char>(c) + "b");
    // The slash, the no-break space and the two Unicode line separators need no escape in dump(),
    // so they must come out unchanged. The three zero bytes are built with a length, since a
    // literal would be read as empty.
    texts.insert(texts.end(), {"", "\"\\/", "été", "\u00a0\u2028\u2029", "日本", "\U0001F600 emoji",
                               "\x7f\x1f\x20", std::string(3, '\0')});
    for (const std::string& t : texts) {
        SCOPED_TRACE(::testing::PrintToString(t));
        std::string mine;
        ASSERT_TRUE(append_json_string(mine, t));
        EXPECT_EQ(mine, ordered_json(t).dump());
    }
    // In order: a byte that starts no character, a character cut short, a wrong second byte, a
    // surrogate (U+D800), an overlong form of the slash, and a code point just above U+10FFFF.
    for (const std::string bad : {"\xff", "\xc3", "a\xc3(", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        // Starts with content so that a refusal is seen to leave the target exactly as it was,
        // without an opening quote or the part of the text before the bad byte.
        std::string mine = "x";
        EXPECT_FALSE(append_json_string(mine, bad));
        EXPECT_EQ(mine, "x");
        std::string reference;
        // dump() throws on text that is not UTF-8, and its message becomes the expected one. Were
        // it to accept the text, the reference would be JSON and the comparison below would fail.
        try {
            reference = ordered_json(bad).dump();
        } catch (const nlohmann::json::exception& e) {
            reference = e.what();
        }
        std::string text;
        JsonWriter writer(text);
        // text() does not report the failure itself; the writer keeps it, and the caller has to
        // ask error() afterwards.
        writer.text(bad);
        ASSERT_TRUE(writer.error().has_value());
        EXPECT_EQ(error_text(*writer.error()), reference);
    }
}

TEST(Records, TheReservedSizeHoldsAPlainSnapshotWithLittleToSpare) {
    Snapshot s = sample();
    for (int i = 0; i < 1000; ++i) {
        // Odd items have a folder and even ones null, so both lengths weigh on the estimate. None
        // of the texts needs an escape, which would lengthen the JSON beyond what a plain snapshot
        // takes.
        s.media.push_back({i, "IMG_" + std::to_string(i) + ".jpg", "photo", "2024-01-02T00:00:00",
                           "2024-01-02T00:00:00",
                           i % 2 ? std::optional<std::string>("Vacances/Été") : std::nullopt});
    }
    // Taken before the snapshot is moved into snapshot_to_json, after which s can no longer be
    // measured.
    std::size_t reserved = snapshot_json_size(s);
    auto json = snapshot_to_json(std::move(s));
    ASSERT_TRUE(json.ok());
    // The lower bound means the text fits without growing; the upper one allows at most 30% to
    // spare. A text of 1000 bytes may thus have from 1000 to 1300 reserved. Multiplying before
    // dividing keeps the integer division from rounding 13 / 10 down to 1.
    EXPECT_GE(reserved, json.value().size());
    EXPECT_LE(reserved, json.value().size() * 13 / 10);
}

// Keeps the answers in the order they come, with a prefix that tells resolve from reject. Because
// it is a list, a missing answer or a second one fails the comparison as surely as a wrong text.
class CapturingResponder : public platform::Responder {
  public:
    void resolve(std::string json_text) override { replies.push_back("ok " + json_text); }
    void reject(std::string error_text) override { replies.push_back("error " + error_text); }
    std::vector<std::string> replies;
};

TEST(Records, ReplySnapshotSendsTheJsonOrTheErrorText) {
    struct Case {
        const char* what;
        Result<Snapshot> outcome;
        std::string reply;
    };
    Snapshot bad;
    // 0xC3 opens a two-byte character that never ends. The outcome is a success, but it cannot be
    // written, so the reply must still be a rejection.
    bad.view = "folder:\xc3";
    std::vector<Case> cases;
    cases.push_back({"snapshot", sample(), std::string("ok ") + kSampleJson});
    cases.push_back({"message", AppError::message("Vue inconnue."), "error Vue inconnue."});
    // The SQLite code is not part of the reply, whereas the JSON error below has its line and
    // column added to its message.
    cases.push_back({"sqlite", AppError::sqlite(1, "no such table: face"), "error no such table: face"});
    cases.push_back({"json", AppError::json("bad", 3, 4), "error bad at line 3 column 4"});
    cases.push_back({"unwritable", std::move(bad),
                     "error [json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC3"});
    for (Case& c : cases) {
        CapturingResponder responder;
        // Moves the outcome out of the case, which is why the loop takes its cases by non-const
        // reference and uses each one once.
        reply_snapshot(responder, std::move(c.outcome));
        EXPECT_EQ(responder.replies, std::vector<std::string>{c.reply}) << c.what;
    }
}

// Gives the same texts as the rejections above, without a responder.
TEST(Records, ErrorReplyIsTheErrorsText) {
    EXPECT_EQ(error_reply(AppError::message("Indiquez un dossier.")), "Indiquez un dossier.");
    EXPECT_EQ(error_reply(AppError::json("unexpected end", 1, 2)), "unexpected end at line 1 column 2");
}

using test::ViewsTest;

// ------------------------- whole Snapshots of the views fixture, as JSON

TEST_F(ViewsTest, InboxSnapshotJsonWhole) {
    add_all();
    auto json = snapshot_to_json(snapshot("inbox"));
    ASSERT_TRUE(json.ok()) << error_text(json.error());
    // Folders and persons are sorted without regard to case (A, b, Vacances), with accented
    // initials after the plain ones (Émile after Zoé), and person 0 comes first. The counts cover
    // the library and the trash although just the two inbox items are listed. The covers are
    // spliced in through cover(), as a literal could not know their paths.
    std::string expected =
        R"({"media":[)"
        R"({"id":2,"name":"b.mp4","kind":"video","takenAt":"2024-05-03T08:00:00","groupAt":"2024-05-03T08:00:00","folder":null},)"
        R"({"id":1,"name":"a.jpg","kind":"photo","takenAt":"2024-05-01T10:00:00","groupAt":"2024-05-01T10:00:00","folder":null}],)"
        R"("folders":[)"
        R"({"name":" Espace","label":" Espace","depth":0,"count":0},)"
        R"({"name":"A","label":"A","depth":0,"count":0},)"
        R"({"name":"b","label":"b","depth":0,"count":0},)"
        R"({"name":"Vacances","label":"Vacances","depth":0,"count":1},)"
        R"({"name":"Vacances/Italie","label":"Italie","depth":1,"count":1},)"
        R"({"name":"é","label":"é","depth":0,"count":0}],)"
        R"("counts":{"library":7,"inbox":2,"trash":2},)"
        R"("view":"inbox",)"
        R"("people":[)"
        R"({"id":0,"name":"Sans correspondance","count":2,"hidden":false,"cover":null},)"
        R"({"id":2,"name":"alice","count":2,"hidden":false,"cover":null},)"
        R"({"id":4,"name":"Alice","count":2,"hidden":false,"cover":null},)"
        R"({"id":1,"name":"Bob","count":2,"hidden":false,"cover":null},)"
        R"({"id":6,"name":"Bob","count":0,"hidden":false,"cover":")" +
        cover(6) +
        R"("},)"
        R"({"id":3,"name":"Zoé","count":0,"hidden":true,"cover":")" +
        cover(3) +
        R"("},)"
        R"({"id":5,"name":"Émile","count":0,"hidden":false,"cover":null}],)"
        R"("facesMode":"pause","facesDone":3,"facesTotal":9,"facesRunning":true,)"
        R"("askEmptyFolder":false,"backupPath":"/sauvegarde","backupMirror":true,"backupAt":"2024-06-01T08:00:00"})";
    EXPECT_EQ(json.value(), expected);
}

TEST_F(ViewsTest, FolderSnapshotOfAFreshLibraryJsonWhole) {
    add("c.jpg", "2024-05-02T12:00:00", "Vacances/Italie", false);
    fs::create_directories(root_ / "Vacances" / "Italie");
    {
        // Replaces the fixture's settings by ones that hold nothing but the library's path, so the
        // JSON shows the defaults: facesMode "on", askEmptyFolder true, no backup. The block
        // releases the lock before the snapshot is built.
        auto settings = state_->settings.lock();
        *settings = AppConfig{root_.string()};
    }
    // The fixture starts with a face scan under way (3 of 9, as in the inbox snapshot), which a
    // fresh library would not have.
    state_->facesDone = 0;
    state_->facesTotal = 0;
    state_->facesRunning = false;
    // The spaces around the names and the final slash are dropped, and the view comes back as
    // "folder:Vacances/Italie". The one item counts for Italie alone: its parent Vacances stays at
    // 0.
    auto json = snapshot_to_json(snapshot("folder: Vacances / Italie /"));
    ASSERT_TRUE(json.ok()) << error_text(json.error());
    EXPECT_EQ(json.value(),
              R"({"media":[{"id":1,"name":"c.jpg","kind":"photo","takenAt":"2024-05-02T12:00:00",)"
              R"("groupAt":"2024-05-02T12:00:00","folder":"Vacances/Italie"}],)"
              R"("folders":[{"name":"Vacances","label":"Vacances","depth":0,"count":0},)"
              R"({"name":"Vacances/Italie","label":"Italie","depth":1,"count":1}],)"
              R"("counts":{"library":1,"inbox":0,"trash":0},"view":"folder:Vacances/Italie",)"
              R"("people":[{"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null}],)"
              R"("facesMode":"on","facesDone":0,"facesTotal":0,"facesRunning":false,)"
              R"("askEmptyFolder":true,"backupPath":"","backupMirror":false,"backupAt":""})");
}

// ---------------- the view's JSON written as its rows are read, against the records'

// What snapshot_to_json(build_snapshot) answers: the text, or "error: " and the error's text.
std::string record_answer(AppState& state, const std::string& key) {
    // Building and writing can each fail. Both failures take the same form, so that the comparison
    // does not depend on the step that found the fault.
    auto built = build_snapshot(state, key);
    if (!built.ok()) return "error: " + error_text(built.error());
    auto json = snapshot_to_json(std::move(built).release_value());
    return json.ok() ? json.value() : "error: " + error_text(json.error());
}

// The same form of answer from view_snapshot_json, which returns text without handing out a
// Snapshot, so the two can be compared as plain strings.
std::string streamed_answer(AppState& state, const std::string& key) {
    auto json = view_snapshot_json(state, key);
    return json.ok() ? json.value() : "error: " + error_text(json.error());
}

// Existing and absent targets, stray spaces, empty parts, signs before a number and a wrong
// capital. Refused keys belong here too: both routes must refuse them with the same text.
constexpr const char* kEveryKey[] = {"",
                                     "library",
                                     "duplicates",
                                     "inbox",
                                     "trash",
                                     "faces",
                                     "folder:Vacances",
                                     "folder: Vacances / Italie ",
                                     "folder:Fête/À voir",
                                     "folder:Absent",
                                     "folder:",
                                     "folder:a//b",
                                     "person:0",
                                     "person:1",
                                     "person:+2",
                                     "person:-4",
                                     "person:99",
                                     "person:x",
                                     "Library"};

TEST_F(ViewsTest, StreamedViewJsonIsTheRecordsJsonByteForByte) {
    add_all();
    // Every escape, characters of two, three and four bytes, the ends of the
    // 64-bit range as ids, a folder that is not on disk.
    const std::int64_t awkward =
        add("l'été \"42\"\\x\n\ty\x01\x1f\x7f/.jpg", "2024-05-04T00:00:00", "Fête/À voir", false);
    const std::int64_t wide =
        add("😀 ß 中文 \u2028.mp4", "2024-05-04T00:00:00", "Fête/À voir", false, "video");
    add("haut.jpg", "2024-05-04T00:00:00", std::nullopt, false);
    // The ids are changed after the insertion, since add() hands out its own. Person 2 gets a name
    // with a quote, a backslash and a newline (char(10)), so that the list of people is tested for
    // escapes as well as the media.
    sql("UPDATE media SET id = 9223372036854775807 WHERE id = " + std::to_string(awkward) +
        "; UPDATE media SET id = -9223372036854775808 WHERE id = " + std::to_string(wide) +
        "; UPDATE face_person SET name = 'a\"b\\c' || char(10) WHERE id = 2;");
    for (const char* key : kEveryKey) {
        const std::string streamed = streamed_answer(*state_, key);
        EXPECT_EQ(streamed, record_answer(*state_, key)) << "key " << key;
    }
    // The texts above are in what was compared.
    const std::string folder = streamed_answer(*state_, "folder:Fête/À voir");
    // 0x01 and 0x1F are escaped while 0x7F is written as it is, hence the separate literal for
    // that byte between the two raw ones.
    EXPECT_NE(folder.find(R"({"id":9223372036854775807,"name":"l'été \"42\"\\x\n\ty\u0001\u001f)"
                          "\x7f"
                          R"(/.jpg","kind":"photo")"),
              std::string::npos)
        << folder;
    EXPECT_NE(folder.find("{\"id\":-9223372036854775808,\"name\":\"😀 ß 中文 \u2028.mp4\",\"kind\":\"video\""),
              std::string::npos)
        << folder;
    EXPECT_NE(streamed_answer(*state_, "library").find(R"("name":"a\"b\\c\n")"), std::string::npos);
}

TEST_F(ViewsTest, StreamedViewJsonFailsAsTheRecordsDo) {
    add_all();
    struct Case {
        const char* what;
        const char* change;
        const char* undo;
        const char* failing;  // a view that cannot be written then
    };
    // Each change spoils one row and its undo restores it. The cast turns bytes into text without
    // checking them. A blob stays a blob in SQLite even in a text column: x'35' is the character
    // 5, so there the storage type alone is at fault, not the bytes.
    const Case cases[] = {
        {"a name that is not UTF-8", "UPDATE media SET name = CAST(x'41ff42' AS TEXT) WHERE id = 3",
         "UPDATE media SET name = 'c.jpg' WHERE id = 3", "library"},
        {"a folder that is not UTF-8", "UPDATE media SET folder = CAST(x'c3' AS TEXT) WHERE id = 4",
         "UPDATE media SET folder = 'Vacances/Italie' WHERE id = 4", "library"},
        {"a name stored as a blob", "UPDATE media SET name = x'35' WHERE id = 3",
         "UPDATE media SET name = 'c.jpg' WHERE id = 3", "library"},
        {"a trashing date stored as a blob", "UPDATE media SET trashed_at = x'00' WHERE id = 7",
         "UPDATE media SET trashed_at = '2024-06-10T09:00:00' WHERE id = 7", "trash"},
    };
    for (const Case& c : cases) {
        sql(c.change);
        // Some of these views do not show the spoiled row. The two routes have to agree there as
        // well.
        for (const char* key : {"library", "inbox", "folder:Vacances/Italie", "trash"}) {
            const std::string streamed = streamed_answer(*state_, key);
            EXPECT_EQ(streamed, record_answer(*state_, key)) << c.what << ", key " << key;
        }
        // Equal answers could also be two successes. rfind from position 0 tests that the answer
        // begins with the prefix, so the fault is known to have been met.
        EXPECT_EQ(streamed_answer(*state_, c.failing).rfind("error: ", 0), 0u) << c.what;
        sql(c.undo);
    }
}

}  // namespace
}  // namespace mirelda
