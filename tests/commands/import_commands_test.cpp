// The import commands called as the interface calls them (name and JSON in,
// through the one dispatcher): one import at a time, importRunning cleared
// before every reply, the face analysis woken only when the setting is "on",
// and the phone import end to end with a local folder reached through a
// file:// URI, given by a stand-in for the window layer's chooser.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app_library_fixture.h"
#include "catalog/import_records.h"
#include "catalog/phone_import.h"
#include "platform/env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using platform::FolderChoice;
using Outcome = platform::FolderChoice::Outcome;
using Reply = test::HeadlessApp::Reply;

const std::string kBusy = "Un import est déjà en cours.";

// A file that passes as a JPEG (its first bytes); the seed makes its content its own.
void write_photo(const fs::path& file, int seed) {
    test::write_file(file, "\xFF\xD8\xFF" + test::pattern_bytes(200, static_cast<unsigned>(seed)));
}

class ImportCommands : public test::CommandLibraryTest {
  protected:
    void SetUp() override {
        CommandLibraryTest::SetUp();
        source = root.parent_path() / "carte";
    }

    std::string folder_args(const fs::path& path) const {
        return nlohmann::json{{"path", path.string()}}.dump();
    }
    Reply import_folder(const fs::path& path) { return app->invoke("import_folder", folder_args(path)); }
    Reply import_phone() { return app->invoke("import_phone", "{}"); }

    bool running() const { return app_state(handle).importRunning.load(); }
    TaskList tasks() const { return app_state(handle).tasks.copy(); }
    std::vector<std::string> names() { return test::sql_rows(db, "SELECT name FROM media ORDER BY name"); }

    // The phone's temporary copy folders left in the private temporary folder.
    std::vector<std::string> phone_folders() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(platform::temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.rfind("mirelda-phone-", 0) == 0) out.push_back(name);
        }
        return out;
    }

    // The chooser answers `uri` (pausing the task "import" first when asked).
    void choose(const fs::path& folder, bool pause = false) {
        app->set_folder_chooser([this, uri = test::file_uri(folder), pause](const std::string& title) {
            titles.push_back(title);
            if (pause) {
                EXPECT_TRUE(task_control_action(handle, "import", "pause").ok());
            }
            return FolderChoice{Outcome::Chosen, uri, ""};
        });
    }

    // Waits until the phone's copy holds `count` files.
    bool copied_files_reach(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            std::size_t files = 0;
            for (const std::string& name : phone_folders()) {
                std::error_code ec;
                for (fs::recursive_directory_iterator it(platform::temp_dir() / name, ec), e; !ec && it != e;
                     it.increment(ec)) {
                    if (it->is_regular_file()) ++files;
                }
            }
            if (files >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::vector<std::string> progress_names() const {
        std::vector<std::string> out;
        for (const auto& e : app->events_named("import-progress"))
            out.push_back(nlohmann::json::parse(e.payload).at("filename").get<std::string>());
        return out;
    }

    fs::path source;
    std::vector<std::string> titles;  // written by the chooser on the app's main loop
};

TEST_F(ImportCommands, OneImportAtATime) {
    write_photo(source / "a.jpg", 1);
    std::future<Reply> first;
    {
        // The first import waits for the catalogue, admitted and under way.
        auto catalog = app_state(handle).catalog.lock();
        first = app->invoke_async("import_folder", folder_args(source));
        ASSERT_TRUE(app->wait_for_event(
            [](const auto& e) { return e.payload.find("Préparation") != std::string::npos; }));
        EXPECT_TRUE(running());

        Reply second = import_folder(source);
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(second.text, kBusy);
        Reply phone = import_phone();
        EXPECT_FALSE(phone.ok);
        EXPECT_EQ(phone.text, kBusy);
        // A refused import leaves the flag to the running one, and the phone's
        // chooser never opened.
        EXPECT_TRUE(running());
        EXPECT_TRUE(titles.empty());
    }
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Reply done = first.get();
    ASSERT_TRUE(done.ok) << done.text;
    EXPECT_EQ(done.text, import_summary_compact(ImportSummary{1, 0, 0, 1, std::nullopt, 1, true}));
    // Cleared before the reply: an import sent as soon as it came is admitted.
    EXPECT_FALSE(running());
    Reply again = import_folder(source);
    ASSERT_TRUE(again.ok) << again.text;
    EXPECT_EQ(again.text, import_summary_compact(ImportSummary{0, 1, 0, 1, std::nullopt, 1, true}));
    EXPECT_EQ(progress_names(), (std::vector<std::string>{"Préparation…", "a.jpg", "Préparation…", "a.jpg"}));
}

// After an import from a card: the originals whose copies are proven go, the
// one whose copy was changed stays on the card; the summary and the list
// agree with that, and dismissing the summary forgets both.
TEST_F(ImportCommands, TheFollowUpDeletesProvenOriginalsThenForgetsTheImport) {
    write_photo(source / "a.jpg", 1);
    write_photo(source / "b.jpg", 2);
    write_photo(source / "DCIM" / "c.jpg", 3);
    Reply r = import_folder(source);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, import_summary_compact(ImportSummary{3, 0, 0, 3, std::nullopt, 3, true}));
    // b's library copy is retouched after the import.
    test::write_file(root / "À trier/b.jpg", "retouchée");

    r = app->invoke("delete_verified_originals", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, R"({"deleted":2,"skipped":1,"remaining":0})");
    EXPECT_EQ(test::listing(source),
              (std::vector<std::string>{"DCIM/", "b.jpg=" + test::read_file(source / "b.jpg")}));
    EXPECT_EQ(files_below("À trier/").size(), 3u);
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
    r = app->invoke("bootstrap", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(
        r.text.find(R"("lastImport":{"imported":3,"duplicates":0,"failed":0,"examined":3,"detail":null,)"
                    R"("deletable":0,"canDeleteSources":false,)"),
        std::string::npos)
        << r.text;

    // A second call finds nothing more to do.
    r = app->invoke("delete_verified_originals", "{}");
    EXPECT_EQ(r.text, R"({"deleted":0,"skipped":0,"remaining":0})");

    r = app->invoke("dismiss_summary", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_FALSE(fs::exists(last_import_path(root)));
    r = app->invoke("bootstrap", "{}");
    EXPECT_NE(r.text.find(R"("lastImport":null)"), std::string::npos) << r.text;
    r = app->invoke("dismiss_summary", "{}");  // neither file is there
    EXPECT_EQ(r.text, "null");
}

TEST_F(ImportCommands, ARefusedSourceRepliesItsTextAndLeavesNoImportRunning) {
    const std::string not_a_folder = "Choisissez un dossier qui contient des photos ou des vidéos.";
    const std::string in_library =
        "Ce dossier fait partie de la bibliothèque, ou la contient. Choisissez un autre dossier.";
    test::write_file(source / "fichier.jpg", "x");
    struct Case {
        const char* name;
        fs::path path;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"missing", source / "absent", not_a_folder},
        {"a file", source / "fichier.jpg", not_a_folder},
        {"the library", root, in_library},
        {"its inbox", inbox_dir(root), in_library},
        {"a folder holding the library", root.parent_path(), in_library},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = import_folder(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.reply);
        EXPECT_FALSE(running());
        EXPECT_TRUE(tasks().empty());
    }
    EXPECT_FALSE(fs::exists(last_import_path(root)));
    Reply next = import_folder(source);
    EXPECT_TRUE(next.ok) << next.text;
}

TEST_F(ImportCommands, AFolderImportRepliesTheSummaryItWrote) {
    write_photo(source / "a.jpg", 1);
    write_photo(source / "Lot" / "b.jpg", 2);
    test::write_file(source / "notes.txt", "pas un média");
    Reply r = import_folder(source);
    ASSERT_TRUE(r.ok) << r.text;
    const ImportSummary expected{2, 0, 0, 2, std::nullopt, 2, true, std::nullopt, 0, 1};
    EXPECT_EQ(r.text, import_summary_compact(expected));
    EXPECT_EQ(load_last_import(root), expected);
    auto deletable = read_deletable_originals(root);
    ASSERT_TRUE(deletable.ok());
    EXPECT_EQ(deletable.value().size(), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // No event of the command's own before the pipeline's first.
    EXPECT_EQ(progress_names().front(), "Préparation…");
}

TEST_F(ImportCommands, TheFaceAnalysisIsWokenOnlyWhenTheSettingIsOn) {
    struct Case {
        const char* name;
        std::string mode;
        bool refused;  // the import fails: nothing follows it
        bool woken;
    };
    const std::vector<Case> cases = {
        {"paused", "pause", false, false},
        {"off", "off", false, false},
        {"on", "on", false, true},
        // Every file is a duplicate now: nothing new, the analysis still woken.
        {"on, nothing new", "on", false, true},
        {"on, refused source", "on", true, false},
    };
    write_photo(source / "a.jpg", 1);
    int seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState& state = app_state(handle);
        state.settings.lock()->faces = c.mode;
        state.facesPaused.store(true);
        state.facesStop.store(true);
        if (std::string(c.name) != "on, nothing new")
            write_photo(source / fmt::format("p{}.jpg", seed), seed++);
        Reply r = import_folder(c.refused ? source / "absent" : source);
        EXPECT_EQ(r.ok, !c.refused) << r.text;
        EXPECT_EQ(state.facesPaused.load(), !c.woken);
        EXPECT_EQ(state.facesStop.load(), !c.woken);
    }
}

TEST_F(ImportCommands, APhoneFolderIsCopiedImportedAndItsCopyRemoved) {
    const fs::path phone = root.parent_path() / "téléphone" / "Photos: 2024";
    write_photo(phone / "a.jpg", 1);
    write_photo(phone / "Lot" / "b.jpg", 2);
    write_photo(phone / "Lot" / "a.jpg", 1);  // a duplicate, whichever comes first
    test::write_file(phone / "notes.txt", "pas un média");
    const auto before = test::listing(phone);
    // A list of deletable originals from an earlier folder import.
    ASSERT_TRUE(write_deletable_originals(root, {source / "x.jpg"}).ok());
    bool waiting_shown = false;
    app->set_folder_chooser([&, uri = test::file_uri(phone)](const std::string& title) {
        titles.push_back(title);
        auto names = progress_names();
        waiting_shown = names.size() == 1 && names[0] == "Choisissez un dossier sur le téléphone…";
        return FolderChoice{Outcome::Chosen, uri, ""};
    });

    Reply r = import_phone();
    ASSERT_TRUE(r.ok) << r.text;
    const ImportSummary expected{2, 1, 0, 3, std::nullopt, 0, false, std::string(kPhoneNote), 0, 1};
    EXPECT_EQ(r.text, import_summary_compact(expected));
    EXPECT_EQ(load_last_import(root), expected);
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
    EXPECT_EQ(titles, std::vector<std::string>{std::string(kPhoneChooserTitle)});
    EXPECT_TRUE(waiting_shown);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(phone_folders(), std::vector<std::string>{});
    EXPECT_EQ(test::listing(phone), before);
    EXPECT_FALSE(running());
    EXPECT_TRUE(tasks().empty());
}

TEST_F(ImportCommands, EveryChooserAnswerButAFolderEndsWithNothingImported) {
    const fs::path phone = root.parent_path() / "téléphone" / "DCIM";
    write_photo(phone / "a.jpg", 1);
    struct Case {
        const char* name;
        std::optional<FolderChoice> answer;  // none: no stand-in, as in the headless layer
        std::string reply;                   // its beginning
    };
    const std::vector<Case> cases = {
        {"cancelled", FolderChoice{Outcome::Cancelled, "", ""}, "Sélection annulée."},
        {"no chooser here", std::nullopt, "Impossible d'ouvrir le sélecteur : aucune fenêtre dans ce mode"},
        {"no chooser in a browser", FolderChoice{Outcome::NoChooser, "", "pas ici"},
         "Impossible d'ouvrir le sélecteur : pas ici"},
        {"chooser failed", FolderChoice{Outcome::Failed, "", "la fenêtre est fermée"},
         "Sélecteur : la fenêtre est fermée"},
        {"no folder given", FolderChoice{Outcome::Chosen, "", ""},
         "Dossier sélectionné illisible : aucun dossier choisi"},
        {"a folder that is gone",
         FolderChoice{Outcome::Chosen, test::file_uri(phone.parent_path() / "parti"), ""},
         "Nom du dossier : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            app->set_folder_chooser([answer = *c.answer](const std::string&) { return answer; });
        } else {
            app->set_folder_chooser({});
        }
        Reply r = import_phone();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text.substr(0, c.reply.size()), c.reply) << r.text;
        EXPECT_EQ(phone_folders(), std::vector<std::string>{});
        EXPECT_FALSE(running());
        EXPECT_TRUE(tasks().empty());
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(fs::exists(last_import_path(root)));
    // A new import may start at once.
    choose(phone);
    Reply next = import_phone();
    EXPECT_TRUE(next.ok) << next.text;
}

TEST_F(ImportCommands, TheTaskBarsPauseHoldsThePhoneCopyAndItsCancelEndsIt) {
    const fs::path phone = root.parent_path() / "téléphone" / "DCIM";
    for (int i = 1; i <= 3; ++i) write_photo(phone / fmt::format("p{}.jpg", i), i);

    // Paused as the chooser closes: the copy stops after its first file.
    choose(phone, /*pause=*/true);
    auto cancelled = app->invoke_async("import_phone", "{}");
    ASSERT_TRUE(copied_files_reach(1));
    Reply control = app->invoke("task_control", R"({"id":"import","action":"cancel"})");
    EXPECT_TRUE(control.ok) << control.text;
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Reply r = cancelled.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Copie annulée.");
    EXPECT_EQ(phone_folders(), std::vector<std::string>{});
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(running());
    EXPECT_TRUE(tasks().empty());

    // Paused, then resumed: the copy goes on and the import ends normally.
    auto resumed = app->invoke_async("import_phone", "{}");
    ASSERT_TRUE(copied_files_reach(1));
    control = app->invoke("task_control", R"({"id":"import","action":"resume"})");
    EXPECT_TRUE(control.ok) << control.text;
    ASSERT_EQ(resumed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    r = resumed.get();
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(nlohmann::json::parse(r.text).at("imported"), 3);
    EXPECT_EQ(phone_folders(), std::vector<std::string>{});
}

TEST_F(ImportCommands, APhoneImportWithoutItsTemporaryFolderStopsBeforeTheChooser) {
    // A file where the private temporary folder should be.
    std::error_code ec;
    fs::remove_all(platform::temp_dir(), ec);
    test::write_file(platform::temp_dir(), "pas un dossier");
    choose(root.parent_path());
    Reply r = import_phone();
    fs::remove(platform::temp_dir(), ec);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, fmt::format("Impossible de préparer le dossier d'import : {}",
                                  error_text(AppError::io_errno(ENOTDIR))));
    EXPECT_TRUE(titles.empty());
    EXPECT_FALSE(running());
    EXPECT_TRUE(tasks().empty());
}

}  // namespace
}  // namespace mirelda
