// The faces mode and the rescan in a running app, called as the interface
// calls them: the settings file, the face flags, the task list, the catalogue
// and the faces folder; and the face thread answering the requests that come
// as it ends.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app_library_fixture.h"
#include "core/config.h"
#include "faces/face_store.h"
#include "faces/face_thread.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FacesModeCommands : public test::CommandLibraryTest {
  protected:
    AppState& state() { return app_state(handle); }
    std::string settings_file() {
        return fs::exists(config_path()) ? test::read_file(config_path()) : "(none)";
    }
    static std::string file_text_with(const AppConfig& base, const std::string& mode) {
        AppConfig c = base;
        c.faces = mode;
        return config_to_text(c).value();
    }
    std::string flags() {
        return fmt::format("paused={} stop={}", state().facesPaused.load(), state().facesStop.load());
    }
    std::vector<std::string> tasks() {
        std::vector<std::string> out;
        for (const TaskInfo& t : *state().tasks.lock()) out.push_back(fmt::format("{}|{}", t.id, t.paused));
        return out;
    }
    // The thread the command may have started ends at once here (no photo
    // waits): the test leaves none behind.
    void wait_for_face_thread_end() {
        for (int i = 0; i < 1000 && state().facesRunning.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(state().facesRunning.load());
    }
};

TEST_F(FacesModeCommands, UnknownModeLeavesSettingsFlagsAndTasksAsTheyWere) {
    auto r = app->invoke("set_faces_mode", R"({"mode":"pause","view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    const std::string saved = settings_file();
    EXPECT_EQ(saved, file_text_with(AppConfig{root.string()}, "pause"));
    start_task(handle, "faces", "Analyse des visages", 0);

    for (const char* mode : {"On", " on", "on ", "OFF", "pauser", "", "arrêt"}) {
        SCOPED_TRACE(mode);
        r = app->invoke("set_faces_mode", json{{"mode", mode}, {"view", "library"}}.dump());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Mode inconnu.");
        EXPECT_EQ(settings_file(), saved);
        EXPECT_EQ(state().settings.copy().faces, "pause");
        EXPECT_EQ(flags(), "paused=true stop=false");
        EXPECT_EQ(tasks(), std::vector<std::string>{"faces|false"});
    }
}

TEST_F(FacesModeCommands, EachModeIsSavedAndAppliedInItsOrder) {
    start_task(handle, "faces", "Analyse des visages", 0);
    start_task(handle, "import", "Import", 3);
    const AppConfig base{root.string()};

    auto r = app->invoke("set_faces_mode", R"({"mode":"pause","view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text).at("facesMode"), "pause");
    EXPECT_EQ(settings_file(), file_text_with(base, "pause"));
    EXPECT_EQ(flags(), "paused=true stop=false");
    EXPECT_EQ(tasks(), (std::vector<std::string>{"faces|true", "import|false"}));

    r = app->invoke("set_faces_mode", R"({"mode":"off","view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text).at("facesMode"), "off");
    EXPECT_EQ(settings_file(), file_text_with(base, "off"));
    EXPECT_EQ(flags(), "paused=false stop=true");
    EXPECT_EQ(tasks(), std::vector<std::string>{"import|false"});

    r = app->invoke("set_faces_mode", R"({"mode":"on","view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text).at("facesMode"), "on");
    EXPECT_EQ(settings_file(), file_text_with(base, "on"));
    EXPECT_EQ(flags(), "paused=false stop=false");
    wait_for_face_thread_end();

    // The mode is applied before the view is built: a refused view still
    // leaves it saved.
    r = app->invoke("set_faces_mode", R"({"mode":"pause","view":"nulle part"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Vue inconnue.");
    EXPECT_EQ(settings_file(), file_text_with(base, "pause"));
    EXPECT_EQ(flags(), "paused=true stop=false");
}

// Pausing while no analysis runs changes no task, and still tells the
// interface so.
TEST_F(FacesModeCommands, PauseWithoutAnAnalysisLeavesTheTaskListAsItWas) {
    start_task(handle, "import", "Import", 3);
    const auto before = task_events().size();
    auto r = app->invoke("set_faces_mode", R"({"mode":"pause","view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(settings_file(), file_text_with(AppConfig{root.string()}, "pause"));
    EXPECT_EQ(tasks(), std::vector<std::string>{"import|false"});
    const auto events = task_events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back(), events[before - 1]);
}

TEST_F(FacesModeCommands, AFailedSaveChangesNoFlagNorTask) {
    // The settings file's folder is a file: the save cannot be written.
    const fs::path blocker = test::fresh_dir("config") / "fichier";
    test::write_file(blocker, "x");
    const char* set = getenv("MIRRELDA_GLOBAL_CONFIG");
    ASSERT_NE(set, nullptr);
    const std::string old = set;
    setenv("MIRRELDA_GLOBAL_CONFIG", (blocker / "v3.json").c_str(), 1);
    start_task(handle, "faces", "Analyse des visages", 0);

    auto r = app->invoke("set_faces_mode", R"({"mode":"off","view":"library"})");
    setenv("MIRRELDA_GLOBAL_CONFIG", old.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("os error"), std::string::npos) << r.text;
    EXPECT_EQ(flags(), "paused=false stop=false");
    EXPECT_EQ(tasks(), std::vector<std::string>{"faces|false"});
    EXPECT_EQ(state().settings.copy().faces, "off");  // held in memory all the same
}

// A library with analysed faces: two persons, their faces and covers, and
// other files of the faces folder.
class Rescan : public FacesModeCommands {
  protected:
    void SetUp() override {
        FacesModeCommands::SetUp();
        live_a = add_inbox("a.jpg");
        live_b = add_in("Vacances", "b.jpg");
        trashed = add_trashed("t.jpg", "À trier/t.jpg");
        video = add_inbox("v.mp4");
        sql(fmt::format("UPDATE media SET kind = 'video' WHERE id = {}", video));
        sql("UPDATE media SET face_done = 1");
        sql("INSERT INTO face_person (id, name) VALUES (1, 'Alice'), (2, 'Personne 2')");
        sql(fmt::format(
            "INSERT INTO face (id, media_id, person_id, score, embedding, rejected, pinned) VALUES "
            "(1, {0}, 1, 0.9, x'01', 0, 1), (2, {1}, 2, 0.9, x'01', 0, 0), (3, {1}, NULL, 0.8, x'01', 1, 1)",
            live_a, live_b));
        for (const char* name : {"f1.jpg", "f2.jpg", "1.jpg", "2.jpg", "notes.txt"})
            test::write_file(faces_dir(root) / name, name);
        test::write_file(faces_dir(root) / "sous" / "garde.jpg", "garde");
        fs::create_symlink(root / "À trier" / "a.jpg", faces_dir(root) / "lien.jpg");

        // A thread that seems to run keeps the command from starting one, so
        // that the photos it queues stay as it left them.
        state().facesRunning.store(true);
        state().facesDone.store(5);
        state().facesPaused.store(true);
        state().facesStop.store(true);
        state().settings.lock()->faces = "off";
    }
    void TearDown() override { state().facesRunning.store(false); }

    std::vector<std::string> face_and_person_rows() {
        return test::sql_rows(db,
                              "SELECT 'face', id, media_id, person_id, rejected, pinned FROM face UNION ALL "
                              "SELECT 'person', id, name, hidden, cover_face_id, '' FROM face_person");
    }
    std::vector<std::string> face_done() {
        return test::sql_rows(db, "SELECT id, kind, face_done FROM media ORDER BY id");
    }

    std::int64_t live_a = 0, live_b = 0, trashed = 0, video = 0;
};

TEST_F(Rescan, WithoutKeepEverythingOfTheFacesGoesAndTheEpochMoves) {
    const std::uint64_t epoch = state().facesEpoch.load();
    auto r = app->invoke("rescan_faces", R"({"keep":false})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(test::sql_rows(db, "SELECT id FROM face UNION ALL SELECT id FROM face_person"),
              std::vector<std::string>{});
    EXPECT_EQ(test::listing(faces_dir(root)), (std::vector<std::string>{"sous/", "sous/garde.jpg=garde"}));
    EXPECT_EQ(face_done(), (std::vector<std::string>{
                               fmt::format("{}|photo|0", live_a), fmt::format("{}|photo|0", live_b),
                               fmt::format("{}|photo|1", trashed), fmt::format("{}|video|1", video)}));
    EXPECT_EQ(state().facesEpoch.load(), epoch + 1);
    EXPECT_EQ(state().facesDone.load(), 0u);
    EXPECT_EQ(flags(), "paused=false stop=false");
    EXPECT_EQ(state().settings.copy().faces, "off");      // the stored mode stays
    EXPECT_TRUE(fs::exists(root / "À trier" / "a.jpg"));  // the link went, not what it names

    r = app->invoke("snapshot", R"({"view":"faces"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(nlohmann::ordered_json::parse(r.text).at("people").dump(),
              R"([{"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null}])");

    // Both tables are empty: the next person takes the id 1 again.
    r = app->invoke("create_person_for_media", fmt::format(R"({{"mediaId":{}}})", live_a));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text).at("view"), "person:1");
}

TEST_F(Rescan, WithKeepOnlyThePhotosWaitAgain) {
    const std::uint64_t epoch = state().facesEpoch.load();
    const auto rows_before = face_and_person_rows();
    const auto files_before = test::listing(faces_dir(root));
    auto r = app->invoke("rescan_faces", R"({"keep":true})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(face_and_person_rows(), rows_before);
    EXPECT_EQ(test::listing(faces_dir(root)), files_before);
    EXPECT_EQ(face_done(), (std::vector<std::string>{
                               fmt::format("{}|photo|0", live_a), fmt::format("{}|photo|0", live_b),
                               fmt::format("{}|photo|1", trashed), fmt::format("{}|video|1", video)}));
    EXPECT_EQ(state().facesEpoch.load(), epoch);
    EXPECT_EQ(state().facesDone.load(), 0u);
    EXPECT_EQ(flags(), "paused=false stop=false");
}

TEST_F(Rescan, WithoutAFacesFolderIsNoError) {
    fs::remove_all(faces_dir(root));
    auto r = app->invoke("rescan_faces", R"({"keep":false})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(test::sql_rows(db, "SELECT id FROM face UNION ALL SELECT id FROM face_person"),
              std::vector<std::string>{});
    EXPECT_EQ(face_done()[0], fmt::format("{}|photo|0", live_a));
}

// With no photo waiting, the thread the rescan starts finds nothing to do
// and ends.
TEST_F(FacesModeCommands, RescanStartsTheAnalysisWhateverTheMode) {
    state().settings.lock()->faces = "off";
    state().facesStop.store(true);
    auto r = app->invoke("rescan_faces", R"({"keep":true})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(flags(), "paused=false stop=false");
    wait_for_face_thread_end();
}

// The face thread with stand-ins: an analyser that finds no face and notes
// each photo, the runtime and the waits as no-ops, and a grouping pass in
// which the test makes its request.  The thread runs on the test's own
// thread, holding facesRunning as start_face_worker leaves it to its thread.
class FaceRequests : public FacesModeCommands {
  protected:
    class NotingAnalyser final : public PhotoAnalyser {
      public:
        explicit NotingAnalyser(FaceRequests& test) : test_(test) {}
        std::vector<AnalysedFace> analyse(const fs::path& file) override {
            std::lock_guard hold(test_.lock);
            test_.seen.push_back(file.filename().string());
            return {};
        }

      private:
        FaceRequests& test_;
    };

    std::shared_ptr<const FaceScanHooks> hooks() {
        auto h = std::make_shared<FaceScanHooks>();
        h->load_runtime = [] { return ok(); };
        h->open_analyser = [this]() -> Result<std::unique_ptr<PhotoAnalyser>> {
            return std::unique_ptr<PhotoAnalyser>(std::make_unique<NotingAnalyser>(*this));
        };
        h->group = [this](platform::AppHandle, const AppConfig&) -> Result<void> {
            if (++passes == request_in_pass && request) request(*this);
            return ok();
        };
        h->wait = [](std::chrono::milliseconds) {};
        h->workers = [] { return 1u; };
        return h;
    }
    void run_face_thread() {
        state().facesRunning.store(true);
        face_thread_main(handle, hooks());
    }
    std::vector<std::string> waiting() {
        return test::sql_rows(db,
                              "SELECT name FROM media WHERE face_done = 0 AND kind = 'photo' AND trashed_at "
                              "IS NULL ORDER BY name");
    }

    std::mutex lock;
    std::vector<std::string> seen;  // written by the worker threads
    int passes = 0;
    int request_in_pass = 0;
    std::function<void(FaceRequests&)> request;
};

// A request that comes while the thread runs its last grouping pass, after
// its last look for waiting photos, is answered before the thread ends; "off"
// given after it still stops the analysis.
TEST_F(FaceRequests, ARequestDuringTheLastGroupingPassIsAnsweredBeforeTheThreadEnds) {
    struct Case {
        const char* name;
        std::function<void(FaceRequests&)> request;
        std::vector<std::string> seen;
        std::vector<std::string> waiting;
    };
    const fs::path source = root.parent_path() / "carte";
    test::write_file(source / "c.jpg", "\xFF\xD8\xFF" + test::pattern_bytes(200, 3));
    auto invoke = [](FaceRequests& t, const char* name, const std::string& args) {
        auto r = t.app->invoke(name, args);
        EXPECT_TRUE(r.ok) << name << ": " << r.text;
    };
    const std::vector<Case> cases = {
        {"rescan keeping the faces",
         [&](FaceRequests& t) { invoke(t, "rescan_faces", R"({"keep":true})"); },
         {"a.jpg", "b.jpg", "a.jpg", "b.jpg"},
         {}},
        {"rescan from nothing",
         [&](FaceRequests& t) { invoke(t, "rescan_faces", R"({"keep":false})"); },
         {"a.jpg", "b.jpg", "a.jpg", "b.jpg"},
         {}},
        {"import",
         [&](FaceRequests& t) {
             invoke(t, "import_folder", json{{"path", source.string()}}.dump());
         },
         {"a.jpg", "b.jpg", "c.jpg"},
         {}},
        {"rescan, then off",
         [&](FaceRequests& t) {
             invoke(t, "rescan_faces", R"({"keep":true})");
             invoke(t, "set_faces_mode", R"({"mode":"off","view":"library"})");
         },
         {"a.jpg", "b.jpg"},
         {"a.jpg", "b.jpg"}},
    };
    add_inbox("a.jpg");
    add_in("Vacances", "b.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM media WHERE name = 'c.jpg'; UPDATE media SET face_done = 0");
        state().settings.lock()->faces = "on";
        state().facesStop.store(false);
        seen.clear();
        passes = 0;
        // The first pass comes before the round, the second after it.
        request_in_pass = 2;
        request = c.request;
        run_face_thread();
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(waiting(), c.waiting);
        EXPECT_FALSE(state().facesRunning.load());
    }
}

}  // namespace
}  // namespace mirelda
