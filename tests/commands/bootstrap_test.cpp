/*
 * Calls the bootstrap command on a headless app with a fresh library and checks the JSON record
 * that the interface starts from. Several tests compare raw text and not parsed values, because
 * the order of the keys and the escaping are part of what is checked. The inputs are the catalog,
 * the folders on disk, two environment variables, the stored import summary and an installer
 * notice file. The variables are process-wide, so the tests unset them again. The last test covers
 * the reading of installer codes without an app.
 */
#include "commands/records/bootstrap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "catalog/import_records.h"
#include "commands/dispatcher.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "faces/face_models.h"
#include "platform/env.h"
#include "support/headless_app.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class BootstrapTest : public ::testing::Test {
  protected:
    // Returns the set-up step that the app runs with its handle. The path is captured by value
    // because the step may run after the argument is gone.
    static std::function<void(platform::AppHandle)> library_at(const fs::path& lib) {
        return [lib](platform::AppHandle h) {
            // The layout comes first, as the catalog is opened inside the folders it creates.
            ASSERT_TRUE(ensure_library_layout(lib).ok());
            auto db = db::open_catalog(db::catalog_path(lib));
            ASSERT_TRUE(db.ok());
            // The 200 and "pause" given here come back in the expected records as "thumbPx" and
            // "facesMode".
            AppConfig cfg{lib.string(), 200, "pause"};
            h.manage(std::make_shared<AppState>(cfg, std::move(db).release_value()));
        };
    }
    // Runs after a failed assertion too, so a chosen first view cannot leak into the next test.
    void TearDown() override { unsetenv("MIRELDA_OPEN"); }

    // Must stay above app_: members are initialised in the order of declaration, and app_ is built
    // from this path.
    fs::path lib_ = test::fresh_dir("lib") / "Mirelda";
    test::HeadlessApp app_{dispatch_command, library_at(lib_)};
    fs::path notice_ = platform::temp_dir() / "mirrelda-update-notice.txt";
};

TEST_F(BootstrapTest, RecordOfAFreshLibraryComparedWhole) {
    // Made on disk alone, without a catalog row, and still expected in the folder list with a
    // count of 0.
    fs::create_directories(lib_ / "Vacances");
    auto r = app_.invoke("bootstrap", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    // The whole text is compared, so a new, missing or moved key fails here. Only the library path
    // and the recogniser's name are filled in, as they vary with the machine and the build.
    EXPECT_EQ(
        r.text,
        R"({"libraryPath":")" + lib_.string() +
            R"(","thumbPx":200,"version":"0.3.0","snapshot":{"media":[],)"
            R"("folders":[{"name":"Vacances","label":"Vacances","depth":0,"count":0}],)"
            R"("counts":{"library":0,"inbox":0,"trash":0},"view":"library",)"
            R"("people":[{"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null}],)"
            R"("facesMode":"pause","facesDone":0,"facesTotal":0,"facesRunning":false,"askEmptyFolder":true,)"
            R"("backupPath":"","backupMirror":false,"backupAt":""},"lastImport":null,"updateNotice":null,)"
            R"("openView":"","facesMode":"pause","recogniser":")" +
            std::string(built_in_recogniser().name) + R"("})");
}

// The about card credits the recogniser the build embedded: SFace's model
// when the build was given it, else the substitute.
TEST_F(BootstrapTest, NamesTheRecogniserTheBuildHolds) {
    auto r = app_.invoke("bootstrap", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    // The size of the embedded bytes tells which model the build holds, so the test fits both
    // kinds of build.
    const bool sface = recogniser_model_bytes().size() == kSfaceModelBytes;
    EXPECT_EQ(nlohmann::json::parse(r.text).value("recogniser", ""),
              sface ? kSfaceRecogniser.name : kFrFeatureRecogniser.name)
        << r.text;
}

// The feedback form's site is named only when one is set, as its origin.
TEST_F(BootstrapTest, NamesTheFeedbackSiteOnlyWhenOneIsSet) {
    auto r = app_.invoke("bootstrap", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    // Without a site the key is absent, not null.
    EXPECT_EQ(r.text.find("feedbackSite"), std::string::npos) << r.text;
    setenv("MIRELDA_FEEDBACK_SITE", "http://127.0.0.1:4000/", 1);
    r = app_.invoke("bootstrap", "{}");
    // Unset before the assertions, which could otherwise leave the test with the variable still in
    // place.
    unsetenv("MIRELDA_FEEDBACK_SITE");
    ASSERT_TRUE(r.ok) << r.text;
    // The trailing slash of the variable is gone, and the key comes last in the record.
    EXPECT_TRUE(r.text.ends_with(R"("facesMode":"pause","recogniser":")" +
                                 std::string(built_in_recogniser().name) +
                                 R"(","feedbackSite":"http://127.0.0.1:4000"})"))
        << r.text;
}

TEST_F(BootstrapTest, LastImportIsSentInItsCompactForm) {
    // The values are positional and follow the order of the expected text: 2 imported, 1
    // duplicate, 0 failed, 3 examined, and so on to 4 ignored.
    ImportSummary s{2, 1, 0, 3, std::nullopt, 0, false, std::string("note"), 0, 4};
    ASSERT_TRUE(write_import_summary(lib_, s).ok());
    auto r = app_.invoke("bootstrap", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    // The match runs on into "updateNotice", which proves that nothing follows "ignored" in the
    // summary.
    EXPECT_NE(
        r.text.find(R"("lastImport":{"imported":2,"duplicates":1,"failed":0,"examined":3,"detail":null,)"
                    R"("deletable":0,"canDeleteSources":false,"deleteNote":"note","inferior":0,"ignored":4},)"
                    R"("updateNotice")"),
        std::string::npos)
        << r.text;
}

TEST_F(BootstrapTest, OpenVariableChoosesTheFirstView) {
    struct Case {
        const char* value;  // nullptr: unset
        const char* view;
        const char* open;
    };
    // Blanks around the value are dropped, but case counts: "Trash" names no view, so the library
    // is shown while "openView" still carries the word. "settings" is likewise passed on without
    // changing the view of the snapshot.
    const Case cases[] = {
        {" trash\t", "trash", "trash"},      {"Trash", "library", "Trash"}, {"inbox", "inbox", "inbox"},
        {"settings", "library", "settings"}, {nullptr, "library", ""},
    };
    for (const auto& c : cases) {
        if (c.value) {
            setenv("MIRELDA_OPEN", c.value, 1);
        } else {
            unsetenv("MIRELDA_OPEN");
        }
        auto r = app_.invoke("bootstrap", "{}");
        ASSERT_TRUE(r.ok) << r.text;
        // Including "people" ties the match to the view at this place in the snapshot.
        EXPECT_NE(r.text.find(std::string("\"view\":\"") + c.view + "\",\"people\""), std::string::npos)
            << r.text;
        EXPECT_NE(r.text.find(std::string("\"openView\":\"") + c.open + "\""), std::string::npos) << r.text;
    }
}

TEST_F(BootstrapTest, UpdateNoticeIsReadOnceAndDeleted) {
    ASSERT_TRUE(platform::ensure_temp_dir().ok());
    // The line ending is part of the test: the code must be read despite the trailing "\r\n".
    test::write_file(notice_, "1602\r\n");
    auto first = app_.invoke("bootstrap", "{}");
    EXPECT_NE(
        first.text.find("\"updateNotice\":\"Mise à jour annulée : l\u2019autorisation d\u2019administrateur "
                        "n\u2019a pas été donnée. Mirelda reste sur cette version.\""),
        std::string::npos)
        << first.text;
    EXPECT_FALSE(fs::exists(notice_));
    // The file is gone after the first call, so the second has nothing to report.
    auto second = app_.invoke("bootstrap", "{}");
    EXPECT_NE(second.text.find("\"updateNotice\":null"), std::string::npos);
}

TEST_F(BootstrapTest, RecordIsWrittenAsFromTheWholeRecord) {
    {
        // The inner block releases the catalog lock before the command runs, as bootstrap needs
        // the catalog itself.
        auto db = app_state(app_.handle()).catalog.lock();
        // The first name needs JSON escapes for quotes, a backslash, a newline, a tab and a
        // control character; the second has characters of three and four UTF-8 bytes.
        const char* names[] = {"l'été \"42\"\\x\n\t\x01.jpg", "😀 中文.mp4", "plain.jpg"};
        int n = 0;
        for (const char* name : names) {
            NewMedia m;
            m.content_hash = "hash-" + std::to_string(n);
            m.name = name;
            m.kind = n == 1 ? "video" : "photo";
            m.taken_at = "2024-05-0" + std::to_string(n + 1) + "T10:00:00";
            m.imported_at = "2024-06-01T00:00:00";
            m.bytes = 1;
            // Only the third file is unsorted. It lies in "À trier" and gets no folder, which
            // makes it the one shown in the inbox view.
            m.unsorted = n == 2;
            m.rel_path = (n == 2 ? std::string("À trier") : std::string("Fête")) + "/" + name;
            if (n != 2) m.folder = "Fête";
            ASSERT_TRUE(insert_media(*db, std::move(m)).ok());
            ++n;
        }
    }
    fs::create_directories(lib_ / "Fête");
    for (const char* open : {"", "inbox"}) {
        setenv("MIRELDA_OPEN", open, 1);
        auto r = app_.invoke("bootstrap", "{}");
        ASSERT_TRUE(r.ok) << r.text;
        // Builds the record a second time and writes it in one piece; the command's reply must
        // match it byte for byte in both views.
        auto record = build_bootstrap(app_.handle());
        ASSERT_TRUE(record.ok()) << error_text(record.error());
        auto whole = write_bootstrap_json(std::move(record).release_value());
        ASSERT_TRUE(whole.ok()) << error_text(whole.error());
        EXPECT_EQ(r.text, whole.value()) << "MIRELDA_OPEN=" << open;
        const char* shown =
            *open == '\0' ? R"("name":"l'été \"42\"\\x\n\t\u0001.jpg")" : R"("name":"plain.jpg")";
        EXPECT_NE(r.text.find(shown), std::string::npos) << r.text;
    }
}

TEST(UpdateNotice, InstallerCodes) {
    const std::string failed =
        "L\u2019installation a échoué (code {}). Mirelda n\u2019a pas changé de version.";
    // Puts the code in place of the two characters "{}", hence the + 2.
    auto failure = [&](const std::string& code) {
        return failed.substr(0, failed.find("{}")) + code + failed.substr(failed.find("{}") + 2);
    };
    struct Case {
        const char* text;
        std::optional<std::string> notice;
    };
    // Three codes give no notice, and neither does text without a number or 4294967296, which is
    // 2^32 and too large for 32 bits. "+1603" is reported as 1603, so the message prints the
    // parsed number and not the text. " 1223 " is read despite its blanks and gives the same
    // notice as 1602 in the test above.
    const Case cases[] = {
        {"0", std::nullopt},
        {"3010", std::nullopt},
        {"1641\n", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"4294967296", std::nullopt},
        {"-5", failure("-5")},
        {"+1603", failure("1603")},
        {" 1223 ", std::string("Mise à jour annulée : l\u2019autorisation d\u2019administrateur n\u2019a pas "
                               "été donnée. Mirelda reste sur cette version.")},
    };
    for (const auto& c : cases) EXPECT_EQ(update_notice_for(c.text), c.notice) << c.text;
}

}  // namespace
}  // namespace mirelda
