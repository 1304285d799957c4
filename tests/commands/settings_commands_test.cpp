/*
 * Sends the settings commands through a headless app as the interface does, with JSON arguments in
 * and a reply text out, then looks at what they left behind: the settings in memory, the settings
 * file, or the catalogue. The file is found through an environment variable, which the fixture
 * points into the test's own folder before each of its tests. Expected files and errors come from
 * config_to_text and save_config themselves, so the tests follow the format rather than repeat it.
 * The repair works on its own thread and has to be waited for through its events before the
 * catalogue is read.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "catalog/library_photos.h"
#include "commands/dispatcher.h"
#include "commands/records/snapshot_json.h"
#include "commands/reply.h"
#include "core/config.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/state.h"
#include "core/views/snapshot_builder.h"
#include "support/headless_app.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::HeadlessApp;

// A library with its catalogue, the settings file in the test's own folder.
class SettingsCommandsTest : public ::testing::Test {
  protected:
    // The variable belongs to the whole process and some tests point it elsewhere, so it is set
    // again for each test. app_ is a member and has already started by now; that is no matter, as
    // its state is given its AppConfig directly. Nothing is written here, so a test can tell from
    // the file's absence that no save took place.
    void SetUp() override {
        settings_file_ = dir_ / "settings" / "v3.json";
        setenv("MIRRELDA_GLOBAL_CONFIG", settings_file_.c_str(), 1);
    }

    // The very state the commands work on, not a second one, so that their effects can be seen
    // here.
    AppState& state() { return app_state(app_.handle()); }
    AppConfig settings() { return state().settings.copy(); }
    // The settings file's text for this record, as save_config writes it.
    static std::string file_text_of(const AppConfig& c) {
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // and an empty text returned.
        auto text = config_to_text(c);
        EXPECT_TRUE(text.ok());
        return text.ok() ? text.value() : std::string();
    }

    // Adds a row without writing its file; the counts need no more than the row, and the repair
    // test relies on the file being missing. The folder decides the path and unsorted merely sets
    // the flag, so an inbox item needs both nullopt and true.
    void add_media(const std::string& kind, const std::optional<std::string>& folder, bool unsorted = false,
                   bool trashed = false) {
        // Held until the function returns: a test must not hold the catalogue itself when it calls
        // this.
        auto db = state().catalog.lock();
        NewMedia m;
        // The counter keeps hash, name and path distinct. The first item of folder "A" is h0, at
        // "A/h0.jpg"; without a folder it is at "À trier/h0.jpg".
        m.content_hash = "h" + std::to_string(next_++);
        m.name = m.content_hash + ".jpg";
        m.rel_path = (folder ? *folder + "/" : std::string("À trier/")) + m.name;
        m.kind = kind;
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-05-02T10:00:00";
        m.bytes = 10;
        m.unsorted = unsorted;
        m.folder = folder;
        auto id = insert_media(*db, m);
        ASSERT_TRUE(id.ok()) << error_text(id.error());
        // The trashing date is set on the row once it has its id; a date that is not null is what
        // marks the item as trashed.
        if (trashed) {
            auto changed =
                db->execute("UPDATE media SET trashed_at = '2024-06-01T00:00:00' WHERE id = ?1", id.value());
            ASSERT_TRUE(changed.ok());
        }
    }

    // Members are initialised in the order they are declared: lib_ needs dir_, and app_ copies
    // lib_ into its start-up function. Moving app_ up would hand it a path not yet built.
    fs::path dir_ = test::fresh_dir("settings");
    fs::path lib_ = dir_ / "lib";
    fs::path settings_file_;
    int next_ = 0;
    HeadlessApp app_{
        dispatch_command, [lib = lib_](platform::AppHandle h) {
            // The catalogue is opened during start-up and moved into the state, which must be
            // managed before any command asks for it.
            auto db = db::open_catalog(db::catalog_path(lib));
            ASSERT_TRUE(db.ok()) << error_text(db.error());
            h.manage(std::make_shared<AppState>(AppConfig{lib.string()}, std::move(db).release_value()));
        }};
};

// ---- set_thumb_px ----

TEST_F(SettingsCommandsTest, ThumbSizeIsClampedStoredAndSaved) {
    struct Case {
        std::string px;
        std::uint32_t stored;
    };
    // Values outside 120 to 260 are brought to the nearer bound and accepted, not refused: 119
    // gives 120 and 261 gives 260. The last one is the largest unsigned 32-bit number, still a
    // valid argument.
    const std::vector<Case> cases = {{"0", 120},   {"119", 120},  {"120", 120},
                                     {"121", 121}, {"200", 200},  {"260", 260},
                                     {"261", 260}, {"4000", 260}, {"4294967295", 260}};
    for (const Case& c : cases) {
        auto r = app_.invoke("set_thumb_px", R"({"px":)" + c.px + "}");
        EXPECT_TRUE(r.ok) << c.px << " " << r.text;
        EXPECT_EQ(r.text, std::to_string(c.stored)) << c.px;
        // Built afresh with a single field changed, so that a command touching any other setting
        // fails the comparison, in memory and in the file.
        AppConfig expected{lib_.string()};
        expected.thumbPx = c.stored;
        EXPECT_EQ(settings(), expected) << c.px;
        EXPECT_EQ(test::read_file(settings_file_), file_text_of(expected)) << c.px;
    }
}

TEST_F(SettingsCommandsTest, ARefusedThumbSizeChangesNothing) {
    // Negative, fractional, text and missing. All are refused while the arguments are read, before
    // the settings are touched; clamping does not rescue -1.
    for (const char* args : {R"({"px":-1})", R"({"px":150.5})", R"({"px":"150"})", R"({})"}) {
        auto r = app_.invoke("set_thumb_px", args);
        EXPECT_FALSE(r.ok) << args;
        // Compares the beginning alone, since the rest of the message depends on the value
        // refused.
        EXPECT_EQ(r.text.rfind("invalid args `px` for command `set_thumb_px`: ", 0), 0u) << r.text;
        EXPECT_EQ(settings().thumbPx, 180u);
        EXPECT_FALSE(fs::exists(settings_file_)) << args;
    }
}

TEST_F(SettingsCommandsTest, AFailedSaveRepliesItsErrorAndKeepsTheNewSizeInMemory) {
    // A file where the settings folder should be.
    test::write_file(dir_ / "blocker", "x");
    // A path that passes through a regular file cannot be created, even by a user whom permissions
    // would not stop.
    fs::path unreachable = dir_ / "blocker" / "v3.json";
    setenv("MIRRELDA_GLOBAL_CONFIG", unreachable.c_str(), 1);

    AppConfig expected{lib_.string()};
    expected.thumbPx = 200;
    // The same save made directly gives the expected error text, which comes from the system and
    // is better not written out here.
    auto direct = save_config(expected);
    ASSERT_FALSE(direct.ok());

    auto r = app_.invoke("set_thumb_px", R"({"px":200})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, error_text(direct.error()));
    // The size is set in memory first and is not taken back when the save fails, so memory and
    // file may differ until a later save succeeds.
    EXPECT_EQ(settings().thumbPx, 200u);
    EXPECT_EQ(test::read_file(dir_ / "blocker"), "x");
}

// ---- set_empty_folder_prompt ----

TEST_F(SettingsCommandsTest, EmptyFolderPromptIsStoredSavedAndRepliesTheSnapshot) {
    fs::create_directories(lib_ / "Voyages");
    add_media("photo", "Voyages");
    // The default is true, so the three rounds change the setting each time, in both directions.
    for (bool ask : {false, true, false}) {
        auto r = app_.invoke("set_empty_folder_prompt", std::string(R"({"ask":)") + (ask ? "true" : "false") +
                                                            R"(,"view":"folder:Voyages"})");
        EXPECT_TRUE(r.ok) << r.text;
        // Built after the command, from the state it left, so it already holds the new setting.
        // The parsed checks below make sure that the two texts are not merely equal but carry the
        // expected values.
        auto snapshot = build_snapshot(state(), "folder:Voyages");
        ASSERT_TRUE(snapshot.ok()) << error_text(snapshot.error());
        auto expected_text = snapshot_to_json(std::move(snapshot).release_value());
        ASSERT_TRUE(expected_text.ok());
        EXPECT_EQ(r.text, expected_text.value());
        auto reply = nlohmann::json::parse(r.text);
        EXPECT_EQ(reply["askEmptyFolder"], ask);
        EXPECT_EQ(reply["view"], "folder:Voyages");
        EXPECT_EQ(reply["media"].size(), 1u);
        AppConfig expected{lib_.string()};
        expected.askEmptyFolder = ask;
        EXPECT_EQ(settings(), expected);
        EXPECT_EQ(test::read_file(settings_file_), file_text_of(expected));
    }
}

TEST_F(SettingsCommandsTest, EmptyFolderPromptWithAnUnknownViewKeepsTheChange) {
    // With its capital, "Library" is no view. The setting is stored and saved before the snapshot
    // is built, so the command fails with its change already made.
    auto r = app_.invoke("set_empty_folder_prompt", R"({"ask":false,"view":"Library"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Vue inconnue.");
    AppConfig expected{lib_.string()};
    expected.askEmptyFolder = false;
    EXPECT_EQ(settings(), expected);
    EXPECT_EQ(test::read_file(settings_file_), file_text_of(expected));
}

TEST_F(SettingsCommandsTest, EmptyFolderPromptWithoutViewChangesNothing) {
    // Here the view is missing altogether, which is found while the arguments are read: unlike
    // with an unknown view, nothing has been changed yet.
    auto r = app_.invoke("set_empty_folder_prompt", R"({"ask":false})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text,
              "invalid args `view` for command `set_empty_folder_prompt`: "
              "command set_empty_folder_prompt missing required key view");
    EXPECT_TRUE(settings().askEmptyFolder);
    EXPECT_FALSE(fs::exists(settings_file_));
}

TEST_F(SettingsCommandsTest, EmptyFolderPromptSaveFailureRepliesItsError) {
    test::write_file(dir_ / "blocker", "x");
    fs::path unreachable = dir_ / "blocker" / "v3.json";
    setenv("MIRRELDA_GLOBAL_CONFIG", unreachable.c_str(), 1);
    AppConfig expected{lib_.string()};
    expected.askEmptyFolder = false;
    auto direct = save_config(expected);
    ASSERT_FALSE(direct.ok());

    // The view is a valid one, so the error can come from the save alone. It is replied in place
    // of the snapshot, and the prompt stays off in memory.
    auto r = app_.invoke("set_empty_folder_prompt", R"({"ask":false,"view":"library"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, error_text(direct.error()));
    EXPECT_FALSE(settings().askEmptyFolder);
}

// ---- system_label ----

TEST(SystemLabel, MadeFromOsReleaseAndKernel) {
    const platform::KernelInfo linux_kernel{"Linux", "6.1.0-18-amd64", "x86_64"};
    struct Case {
        std::optional<std::string> os_release;
        std::optional<platform::KernelInfo> kernel;
        std::string label;
    };
    // The system's name and the kernel are joined by a comma when both are known. Blank fields are
    // left out, so {"Linux", "", "aarch64"} gives "Linux aarch64", and ID alone is not taken for a
    // name. When neither part leaves anything, the label falls back to a fixed form and is never
    // empty.
    const std::vector<Case> cases = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         linux_kernel, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64"},
        // A blank line, a comment, carriage returns and spaces around the value.
        {"\r\n# comment\r\n  PRETTY_NAME=\"  Ubuntu 22.04.4 LTS  \"  \r\n", std::nullopt,
         "Ubuntu 22.04.4 LTS"},
        // Without PRETTY_NAME: NAME and VERSION, else NAME alone.
        {"NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\n", std::nullopt,
         "Fedora Linux 39 (Workstation Edition)"},
        {"NAME=Alpine\nID=alpine\n", std::nullopt, "Alpine"},
        // Quoting: single quotes, escapes inside double quotes, the last value wins.
        {"PRETTY_NAME='Arch Linux'\n", std::nullopt, "Arch Linux"},
        {"PRETTY_NAME=\"My \\\"Box\\\" 1\"\n", std::nullopt, "My \"Box\" 1"},
        {"PRETTY_NAME=Old\nPRETTY_NAME=New\n", std::nullopt, "New"},
        // Bytes that are not UTF-8 become the replacement character.
        {"PRETTY_NAME=\"Caf\xE9 OS\"\n", std::nullopt, "Caf\xEF\xBF\xBD OS"},
        // Only the kernel.
        {std::nullopt, linux_kernel, "Linux 6.1.0-18-amd64 x86_64"},
        {"ID=debian\n", platform::KernelInfo{"Linux", "", "aarch64"}, "Linux aarch64"},
        // Nothing to tell.
        {std::nullopt, std::nullopt, "linux x86_64"},
        {"", platform::KernelInfo{" ", "", ""}, "linux x86_64"},
        {"PRETTY_NAME=\"\"\nno equals sign\n", std::nullopt, "linux x86_64"},
    };
    for (const Case& c : cases) {
        // Both sources are passed in as values, so the result does not depend on the machine that
        // runs the test.
        EXPECT_EQ(system_label_from(c.os_release, c.kernel), c.label) << c.os_release.value_or("<none>");
    }
}

TEST_F(SettingsCommandsTest, SystemLabelRepliesTheLabelAsAJsonString) {
    // An argument the command does not know is ignored. The reply is JSON, hence the label is
    // compared in its quoted and escaped form.
    auto r = app_.invoke("system_label", R"({"ignored":1})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, nlohmann::json(system_label()).dump());
    EXPECT_NE(system_label(), "");
}

// ---- folder_tally ----

TEST_F(SettingsCommandsTest, FolderTallyCountsLiveSortedItemsOfEachFolderAndBelow) {
    add_media("photo", "A");
    add_media("video", "A/B");
    add_media("photo", "A/B/C");
    add_media("raw", "A");                   // any kind but "video" is a photo
    add_media("photo", "A", false, true);    // trashed
    add_media("photo", std::nullopt, true);  // waiting in "À trier"
    add_media("photo", "AB");                // a neighbour, not below A
    add_media("photo", "a");                 // another folder on Linux
    add_media("photo", "A_B");
    add_media("video", "AxB/C");  // would match an unescaped A_B/%
    add_media("photo", "50%");
    add_media("video", "50abc/x");  // would match an unescaped 50%/%

    struct Case {
        std::string paths;
        std::string reply;
    };
    // For "A", the photos are the two items directly in it and the one in A/B/C, and the video is
    // in A/B: 3 and 1. "A/B" alone has 1 and 1, so asking for both adds up to 4 and 2. "a" finds
    // just its own photo, although LIKE in SQLite ignores the case of ASCII letters and a/% would
    // match A/B.
    const std::vector<Case> cases = {
        {R"([])", R"({"photos":0,"videos":0})"},
        {R"(["A"])", R"({"photos":3,"videos":1})"},
        {R"(["A/B"])", R"({"photos":1,"videos":1})"},
        {R"(["A","A/B"])", R"({"photos":4,"videos":2})"},  // counted once per path
        {R"(["a"])", R"({"photos":1,"videos":0})"},
        {R"(["A_B"])", R"({"photos":1,"videos":0})"},
        {R"(["50%"])", R"({"photos":1,"videos":0})"},
        {R"(["A/"])", R"({"photos":0,"videos":0})"},  // taken as given, not trimmed
        {R"([" A"])", R"({"photos":0,"videos":0})"},
        {R"(["Nowhere"])", R"({"photos":0,"videos":0})"},
    };
    for (const Case& c : cases) {
        auto r = app_.invoke("folder_tally", R"({"paths":)" + c.paths + "}");
        EXPECT_TRUE(r.ok) << c.paths << " " << r.text;
        EXPECT_EQ(r.text, c.reply) << c.paths;
    }
}

TEST_F(SettingsCommandsTest, FolderTallyOfItemsOnlyInTheInboxOrTrashIsZero) {
    add_media("photo", std::nullopt, true);
    // The folder asked for has this one item, which is in the trash, so the folder is known to a
    // row and still counts nothing.
    add_media("video", "Trip", false, true);
    auto r = app_.invoke("folder_tally", R"({"paths":["Trip"]})");
    EXPECT_EQ(r.text, R"({"photos":0,"videos":0})");
}

TEST(FolderTally, ACatalogueFailureRepliesItsText) {
    HeadlessApp app{dispatch_command, [](platform::AppHandle h) {
                        // A default Connection is not open, so the first query fails. The same
                        // failure is then produced on another closed connection to learn its text.
                        h.manage(std::make_shared<AppState>(AppConfig{"/lib"}, db::Connection{}));
                    }};
    db::Connection closed;
    auto expected = closed.prepare_cached("SELECT 1");
    ASSERT_FALSE(expected.ok());
    auto r = app.invoke("folder_tally", R"({"paths":["A"]})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, error_text(expected.error()));
    // An empty list asks nothing of the catalogue.
    EXPECT_EQ(app.invoke("folder_tally", R"({"paths":[]})").text, R"({"photos":0,"videos":0})");
}

// The bounds belong to the range: 260 is kept, and 261 comes down to it.
TEST(ThumbSize, ClampKeepsTheBounds) {
    EXPECT_EQ(clamp_thumb_px(0), kMinThumbPx);
    EXPECT_EQ(clamp_thumb_px(121), 121u);
    EXPECT_EQ(clamp_thumb_px(260), kMaxThumbPx);
    EXPECT_EQ(clamp_thumb_px(261), kMaxThumbPx);
}

// ---- repair_library ----

// Replies null at once; the repair runs on its own thread under the task
// "library" labelled "Réparation": it adopts the file the catalogue does not
// know and forgets the row whose file is gone.
TEST_F(SettingsCommandsTest, RepairLibraryStartsTheRepairScan) {
    add_media("photo", "Voyages");  // a row without its file
    // The counterpart of the row above: a real photo in the same folder, which no row mentions.
    test::write_photo(lib_ / "Voyages" / "nouvelle.jpg", 1);
    auto r = app_.invoke("repair_library", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    // The first wait shows that the repair was announced under its label, the second that the list
    // of tasks is empty again. Without them the catalogue could be read before the other thread is
    // done with it.
    ASSERT_TRUE(app_.wait_for_event([](const HeadlessApp::Event& e) {
        return e.name == "task-progress" && e.payload.find("Réparation") != std::string::npos;
    }));
    ASSERT_TRUE(app_.wait_for_event([](const HeadlessApp::Event& e) {
        return e.name == "task-progress" && e.payload == R"({"tasks":[]})";
    }));
    // Locked after the waits, since holding the catalogue during the repair would keep its thread
    // from working on it.
    auto db = state().catalog.lock();
    auto st = db->prepare("SELECT rel_path FROM media");
    ASSERT_TRUE(st.ok());
    auto paths = st.value().all_rows([](const db::Statement& row) { return row.get<std::string>(0); });
    ASSERT_TRUE(paths.ok());
    // One path remains. A repair that only adopted files would leave two, and one that only forgot
    // rows would leave none.
    EXPECT_EQ(paths.value(), std::vector<std::string>{"Voyages/nouvelle.jpg"});
}

}  // namespace
}  // namespace mirelda
