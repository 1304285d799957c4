// The face analysis thread and its workers on a real catalogue, with a
// stand-in analyser in place of the models: rounds, the pause and the stop,
// the grouping trigger, the progress the interface is sent, the rows stored,
// a round that gets nowhere, and a full rescan arriving during a round.
#include "faces/face_thread.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "core/library_fixture.h"
#include "faces/embedding_fixtures.h"
#include "faces/face_worker.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// What the stand-in analysers of a scan share with the test.
struct Fake {
    // Guards `analysed` and `opened` only. The three functions below are read by the workers
    // without it, so a test sets them before the scan starts.
    std::mutex lock;
    std::vector<std::string> analysed;  // file names, in the order the analysers met them
    // Raised before `open` is tried, so an opening that fails counts too.
    int opened = 0;
    // Run inside analyse for each file, with no lock of the fake held.
    std::function<void(const std::string&)> during;
    // The faces of a file; one strong face by default.
    std::function<std::vector<AnalysedFace>(const std::string&)> faces;
    // The analysers' opening, tried by each worker of each round.
    std::function<Result<void>()> open = [] { return ok(); };

    // Returns a copy made under the lock, so a hook can call it in the middle of a scan, as the
    // pause test does from `on_wait`.
    std::vector<std::string> seen() {
        std::lock_guard hold(lock);
        return analysed;
    }
};

AnalysedFace strong_face(float score = 0.9f) {
    AnalysedFace face;
    face.embedding = test::axis(0);
    face.score = score;
    return face;
}

class FakeAnalyser final : public PhotoAnalyser {
  public:
    explicit FakeAnalyser(std::shared_ptr<Fake> fake) : fake_(std::move(fake)) {}
    std::vector<AnalysedFace> analyse(const fs::path& file) override {
        const std::string name = file.filename().string();
        {
            // The lock is let go before the hooks run: a hook that calls `seen()` would otherwise
            // block on a mutex its own thread holds. The name is recorded first, so a photo counts
            // as seen even when its store is dropped or fails later.
            std::lock_guard hold(fake_->lock);
            fake_->analysed.push_back(name);
        }
        // `during` comes before `faces`, so a change it makes to the app's state is already
        // visible when the faces are made.
        if (fake_->during) fake_->during(name);
        if (fake_->faces) return fake_->faces(name);
        return {strong_face()};
    }

  private:
    std::shared_ptr<Fake> fake_;
};

class FaceThread : public test::AppLibraryTest {
  public:
    AppState& state() { return app_state(handle); }

    // The hooks keep the `Fake` of the moment they are made, but read `workers` and `on_wait` from
    // the fixture at each call. They must therefore be made after `new_library()`, which replaces
    // `fake`; hooks made earlier would go on filling the old one.
    std::shared_ptr<const FaceScanHooks> hooks() {
        auto h = std::make_shared<FaceScanHooks>();
        h->load_runtime = [] { return ok(); };
        h->open_analyser = [fake = fake]() -> Result<std::unique_ptr<PhotoAnalyser>> {
            {
                std::lock_guard hold(fake->lock);
                ++fake->opened;
            }
            TRY(fake->open());
            return std::unique_ptr<PhotoAnalyser>(std::make_unique<FakeAnalyser>(fake));
        };
        // Records how many photos were done when the pass ran and forms no group, so `grouped`
        // shows when passes happen and nothing about their result.
        h->group = [this](platform::AppHandle app, const AppConfig&) -> Result<void> {
            std::lock_guard hold(record_lock);
            // The pass runs only with mergeRunning taken.
            EXPECT_TRUE(app_state(app).mergeRunning.load());
            grouped.push_back(app_state(app).facesDone.load());
            return ok();
        };
        // Returns without sleeping, so the settling wait and the pauses take no real time. A test
        // acts during a wait through `on_wait`, which runs once the length is recorded and
        // `record_lock` released; a pause lasts until it clears `facesPaused` or sets `facesStop`.
        h->wait = [this](milliseconds d) {
            {
                std::lock_guard hold(record_lock);
                waits.push_back(d);
            }
            if (on_wait) on_wait(d);
        };
        h->workers = [this] { return workers; };
        return h;
    }

    // The whole thread on the test's own thread, up to its last event.
    void scan() {
        // The thread's work is over when this returns, but its events are received separately, so
        // the wait for the closing one is what makes `progress()` complete for the caller.
        face_thread_main(handle, hooks());
        ASSERT_TRUE(app->wait_for_event([](const test::HeadlessApp::Event& e) {
            return e.name == "faces-progress" && e.payload.find("\"running\":false") != std::string::npos;
        }));
    }

    std::vector<std::string> progress() {
        std::vector<std::string> out;
        for (const auto& e : app->events_named("faces-progress")) out.push_back(e.payload);
        return out;
    }

    std::int64_t photo(const std::string& name) { return add("À trier/" + name, std::nullopt, true); }
    std::vector<std::int64_t> photos(int count) {
        std::vector<std::int64_t> ids;
        // Three digits make the names sort in the order the photos were added, and let a test aim
        // at the 240th photo as p240.jpg.
        for (int i = 1; i <= count; ++i) ids.push_back(photo(fmt::format("p{:03}.jpg", i)));
        return ids;
    }
    // Added like a photo, then switched by its kind alone, so `face_done` keeps the value it was
    // inserted with.
    std::int64_t video(const std::string& name) {
        const std::int64_t id = add("À trier/" + name, std::nullopt, true);
        sql(fmt::format("UPDATE media SET kind = 'video' WHERE id = {}", id));
        return id;
    }
    std::vector<std::string> done_flags() {
        return test::sql_rows(db, "SELECT id, face_done FROM media ORDER BY id");
    }
    // The query does not look at `trashed_at`, so a trashed photo would count as well; the tests
    // that use this trash none.
    std::size_t pending() {
        return test::sql_rows(db, "SELECT id FROM media WHERE face_done = 0 AND kind = 'photo'").size();
    }

    // What a full rescan does to the catalogue, from outside the thread.
    void full_rescan() {
        {
            // The epoch and the rows change under one hold of the catalogue, so whoever locks it
            // next finds both old or both new. The tests call this from `during`, on the worker's
            // side, which works because a photo is analysed without the catalogue held.
            auto c = state().catalog.lock();
            state().facesEpoch.fetch_add(1);
            ASSERT_TRUE(
                c->execute_batch("DELETE FROM face; DELETE FROM face_person; "
                                 "UPDATE media SET face_done = 0 WHERE kind = 'photo' AND trashed_at IS NULL")
                    .ok());
        }
        // Photos counted before the rescan must not count twice: with two done before it and three
        // after, the final count is 3 and not 5.
        state().facesDone.store(0);
    }

    // A library of its own for a case of a table: the app's catalogue and
    // settings moved onto it, the counters and the stand-ins as new.
    void new_library() {
        // The app outlives the cases of a table, so its open catalogue, its library path and its
        // counters have to follow the new folder. Without the reset, a case after one of 501
        // photos would start at 501 and group at other counts. `grouped`, `waits`, `workers` and
        // `on_wait` are left as they are; a case clears what it needs.
        fresh_library();
        auto opened = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        *state().catalog.lock() = std::move(opened).release_value();
        state().settings.lock()->libraryPath = root.string();
        state().facesDone = 0;
        state().facesTotal = 0;
        state().facesEpoch = 0;
        state().facesStop = false;
        state().facesPaused = false;
        fake = std::make_shared<Fake>();
    }

    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    // With more than one, the order of the photos and of their progress events is no longer fixed,
    // and a test has to sort before comparing.
    unsigned workers = 1;
    // Guards `grouped` and `waits` while a scan runs; the tests read them once it has ended.
    std::mutex record_lock;
    std::vector<std::uint32_t> grouped;  // facesDone at each grouping pass
    std::vector<milliseconds> waits;
    std::function<void(milliseconds)> on_wait;
};

TEST(FaceWorkerCount, LeavesTwoProcessorsToTheRest) {
    // Two processors are left free but one worker is always kept: 4 gives 2 and 64 gives 62, while
    // 3, 2, 1 and an unknown number all give 1. Without that floor, 1 - 2 in unsigned arithmetic
    // would wrap to a huge count.
    const std::vector<std::pair<std::optional<unsigned>, unsigned>> cases = {
        {std::nullopt, 1}, {1u, 1}, {2u, 1}, {3u, 1}, {4u, 2}, {8u, 6}, {64u, 62}};
    for (const auto& [processors, workers] : cases) {
        SCOPED_TRACE(processors ? std::to_string(*processors) : "unknown");
        EXPECT_EQ(face_worker_count(processors), workers);
    }
}

TEST(FaceWorkerCount, TheProcessCanRunOnSomeProcessor) {
    const std::optional<unsigned> processors = platform::available_processors();
    ASSERT_TRUE(processors.has_value());
    EXPECT_GE(*processors, 1u);
}

TEST(FacesProgress, KeysInTheirOrder) {
    // The other tests compare whole payloads as text, so they depend on this order of keys.
    EXPECT_EQ(faces_progress_payload(3, true, 5).dump(), R"({"done":3,"running":true,"total":5})");
    EXPECT_EQ(faces_progress_payload(0, false, 0).dump(), R"({"done":0,"running":false,"total":0})");
}

TEST_F(FaceThread, AnalysesEveryPendingPhotoOnceAndReportsEachOne) {
    // One worker more than there are photos: each worker opens its analyser whether or not a photo
    // is left for it, hence four openings for three photos below.
    workers = 4;
    const std::vector<std::int64_t> ids = photos(3);
    // The video ends marked done without having been analysed, while the trashed photo is neither
    // analysed nor marked.
    const std::int64_t clip = video("clip.mp4");
    const std::int64_t trashed = add_trashed("old.jpg", "À trier");
    scan();

    std::vector<std::string> seen = fake->seen();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"p001.jpg", "p002.jpg", "p003.jpg"}));
    EXPECT_EQ(fake->opened, 4);
    EXPECT_EQ(done_flags(),
              (std::vector<std::string>{fmt::format("{}|1", ids[0]), fmt::format("{}|1", ids[1]),
                                        fmt::format("{}|1", ids[2]), fmt::format("{}|1", clip),
                                        fmt::format("{}|0", trashed)}));
    // The empty second field is a NULL person.
    EXPECT_EQ(test::sql_rows(db, "SELECT media_id, person_id, rejected, weak FROM face ORDER BY media_id"),
              (std::vector<std::string>{fmt::format("{}||0|0", ids[0]), fmt::format("{}||0|0", ids[1]),
                                        fmt::format("{}||0|0", ids[2])}));
    // A grouping pass before the rounds and one after; the settling wait first.
    EXPECT_EQ(grouped, (std::vector<std::uint32_t>{0, 3}));
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), milliseconds(1500));

    std::vector<std::string> events = progress();
    // One event for each photo and the closing one. The closing event is checked and taken off
    // before the sort, since four workers may report in any order.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), R"({"done":3,"running":false,"total":3})");
    events.pop_back();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{R"({"done":1,"running":true,"total":3})",
                                                R"({"done":2,"running":true,"total":3})",
                                                R"({"done":3,"running":true,"total":3})"}));
    EXPECT_FALSE(state().facesRunning.load());
    EXPECT_FALSE(state().mergeRunning.load());
    EXPECT_TRUE(state().tasks.lock()->empty());
    // The task is gone from the list once the scan ends, so its publication is looked for among
    // the events already sent.
    bool published = false;
    for (const std::string& e : task_events())
        published |=
            e.find(R"("id":"faces","label":"Analyse des visages","paused":false)") != std::string::npos;
    EXPECT_TRUE(published);
}

TEST_F(FaceThread, WithNothingPendingGroupsTwiceAndReportsTheCountsUnchanged) {
    // Counts left by an earlier scan. With nothing to add, no round opens an analyser and both
    // counts stay at 7 instead of falling to 0.
    state().facesDone = 7;
    state().facesTotal = 7;
    scan();
    EXPECT_TRUE(fake->seen().empty());
    EXPECT_EQ(fake->opened, 0);
    EXPECT_EQ(grouped, (std::vector<std::uint32_t>{7, 7}));
    EXPECT_EQ(progress(), (std::vector<std::string>{R"({"done":7,"running":false,"total":7})"}));
}

TEST_F(FaceThread, ALaterScanCountsOnFromTheEarlierOne) {
    // The total is what was already done plus what is pending, 100 + 10 = 110, so the first photo
    // reports 101 and the tenth, at index 9, reports 110.
    state().facesDone = 100;
    photos(10);
    scan();
    EXPECT_EQ(state().facesTotal.load(), 110u);
    std::vector<std::string> events = progress();
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events.front(), R"({"done":101,"running":true,"total":110})");
    EXPECT_EQ(events[9], R"({"done":110,"running":true,"total":110})");
}

TEST_F(FaceThread, StoppedDuringTheSettlingWaitEndsWithoutGroupingOrAnalysis) {
    photos(2);
    const std::int64_t clip = video("clip.mp4");
    on_wait = [this](milliseconds d) {
        // 1500 ms is the settling wait, which comes before the first grouping pass. The video is
        // marked done all the same, so that marking does not depend on the scan going further.
        if (d == milliseconds(1500)) state().facesStop = true;
    };
    scan();
    EXPECT_TRUE(grouped.empty());
    EXPECT_TRUE(fake->seen().empty());
    EXPECT_EQ(pending(), 2u);
    EXPECT_EQ(test::sql_rows(db, fmt::format("SELECT face_done FROM media WHERE id = {}", clip)),
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(progress(), (std::vector<std::string>{R"({"done":0,"running":false,"total":0})"}));
}

TEST_F(FaceThread, PausedBeforeARoundReadsNoPhotoUntilResumed) {
    photos(3);
    state().facesPaused = true;
    // A value three photos can't give, so the check below fails if the third pause wait never
    // comes.
    std::size_t seen_while_paused = 99;
    int pause_waits = 0;
    on_wait = [&](milliseconds d) {
        // Waits of 200 ms are those of the pause; the settling wait is let through uncounted.
        if (d != milliseconds(200)) return;
        if (++pause_waits == 3) {
            seen_while_paused = fake->seen().size();
            state().facesPaused = false;
        }
    };
    scan();
    EXPECT_EQ(pause_waits, 3);
    EXPECT_EQ(seen_while_paused, 0u);
    EXPECT_EQ(fake->seen().size(), 3u);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(FaceThread, PausedDuringAPhotoFinishesItThenStopsWhileWaiting) {
    photos(3);
    // The pause comes while p002.jpg is being analysed. The worker finishes and counts it, then
    // waits; the second wait sets the stop, so p003.jpg is never read and stays pending.
    fake->during = [this](const std::string& name) {
        if (name == "p002.jpg") state().facesPaused = true;
    };
    int pause_waits = 0;
    on_wait = [&](milliseconds d) {
        if (d == milliseconds(200) && ++pause_waits == 2) state().facesStop = true;
    };
    scan();
    // The second photo was stored, counted and reported before the pause.
    EXPECT_EQ(fake->seen(), (std::vector<std::string>{"p001.jpg", "p002.jpg"}));
    EXPECT_EQ(pending(), 1u);
    EXPECT_EQ(pause_waits, 2);
    std::vector<std::string> events = progress();
    // Two photos and the closing event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], R"({"done":2,"running":true,"total":3})");
    bool paused_published = false;
    for (const std::string& e : task_events())
        paused_published |= e.find(R"("done":2,"id":"faces","label":"Analyse des visages","paused":true)") !=
                            std::string::npos;
    EXPECT_TRUE(paused_published);
    // Stopped during a pause: the last grouping pass still runs.
    EXPECT_EQ(grouped, (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(FaceThread, StartsAGroupingPassEvery250PhotosUnlessOneIsRunning) {
    struct Case {
        const char* name;
        bool held_around_250;  // another pass holds mergeRunning from photo 240 to 260
        std::vector<std::uint32_t> grouped;
    };
    // A pass runs before the rounds, at each multiple of 250 and at the end, so 501 photos give 0,
    // 250, 500 and 501. When another pass holds `mergeRunning` at 250, that pass is skipped and
    // not made up once the flag is free at photo 260: the next one is at 500.
    const std::vector<Case> cases = {
        {"free", false, {0, 250, 500, 501}},
        {"a pass running at 250", true, {0, 500, 501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_library();
        grouped.clear();
        photos(501);
        // A photo without any face is still marked done and counted, so the counts run as with
        // faces.
        fake->faces = [](const std::string&) { return std::vector<AnalysedFace>{}; };
        fake->during = [this, &c](const std::string& name) {
            if (!c.held_around_250) return;
            if (name == "p240.jpg") state().mergeRunning = true;
            if (name == "p260.jpg") state().mergeRunning = false;
        };
        // Called directly rather than through `scan()`, since nothing here reads the events.
        face_thread_main(handle, hooks());
        EXPECT_EQ(grouped, c.grouped);
        EXPECT_EQ(pending(), 0u);
    }
}

TEST_F(FaceThread, EndsAfterARoundInWhichNoPhotoWasMarkedDone) {
    struct Case {
        const char* name;
        std::function<void(FaceThread&)> arrange;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no analyser opens",
         [](FaceThread& t) {
             // Set on the case's own `Fake`, so `arrange` has to run after `new_library()` and
             // before `hooks()`.
             t.fake->open = [] { return Result<void>(AppError::message("modèle visage: abîmé")); };
         },
         "visages: modèle visage: abîmé\n"},
        {"every store fails",
         [](FaceThread& t) {
             // The trigger refuses only the change of `face_done` to 1: the photos are analysed,
             // but none can be marked done.
             t.sql(
                 "CREATE TRIGGER refuse BEFORE UPDATE OF face_done ON media WHEN NEW.face_done = 1 "
                 "BEGIN SELECT RAISE(ABORT, 'disque refusé'); END");
         },
         "visages: disque refusé\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_library();
        photos(3);
        c.arrange(*this);
        workers = 2;
        // Were the thread to try again and again, it is stopped at its tenth round.
        on_wait = nullptr;
        int rounds = 0;
        fake->during = nullptr;
        auto base = hooks();
        // `hooks()` hands out const hooks, so a copy is made to replace one of them. `workers` is
        // asked once a round, which makes it the counter of rounds.
        auto h = std::make_shared<FaceScanHooks>(*base);
        h->workers = [this, &rounds] {
            if (++rounds == 10) state().facesStop = true;
            return workers;
        };
        testing::internal::CaptureStderr();
        face_thread_main(handle, h);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rounds, 1);
        // Searched for rather than compared whole, so the test does not fix how many of the two
        // workers report the error.
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_NE(err.find("visages: aucune photo n'a pu être analysée ; analyse arrêtée, 3 en attente."),
                  std::string::npos)
            << err;
        EXPECT_EQ(pending(), 3u);
        EXPECT_FALSE(state().facesRunning.load());
    }
}

TEST_F(FaceThread, AFullRescanDuringARoundDropsTheOldStoresAndStartsAgain) {
    struct Case {
        const char* name;
        const char* rescan_at;  // the photo being analysed when the rescan comes
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        // The first round then marks no photo done, and still the thread goes on.
        {"at the first photo", "p001.jpg", {"p001.jpg", "p001.jpg", "p002.jpg", "p003.jpg"}},
        {"at the third photo",
         "p003.jpg",
         {"p001.jpg", "p002.jpg", "p003.jpg", "p001.jpg", "p002.jpg", "p003.jpg"}},
    };
    // With the rescan at p001.jpg, that photo's store is dropped and a new round takes all three,
    // four analyses in all. At p003.jpg, the first two were already stored and are reset, so all
    // three are done again, six in all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        new_library();
        const std::vector<std::int64_t> ids = photos(3);
        bool rescanned = false;
        fake->during = [&](const std::string& name) {
            // The new round meets the same file again; without the flag it would trigger a rescan
            // each time and the scan would not end.
            if (name == c.rescan_at && !rescanned) {
                rescanned = true;
                full_rescan();
            }
        };
        // Each face tells the epoch of the analysis that made it.
        fake->faces = [this](const std::string&) {
            // Epoch 0 gives a score of 0.5 and epoch 1 gives 0.6.
            return std::vector<AnalysedFace>{
                strong_face(0.5f + 0.1f * static_cast<float>(state().facesEpoch.load()))};
        };
        face_thread_main(handle, hooks());
        EXPECT_EQ(fake->seen(), c.seen);
        EXPECT_EQ(pending(), 0u);
        // Only faces of the analysis after the rescan (epoch 1).
        std::vector<std::string> expected;
        for (std::int64_t id : ids) expected.push_back(fmt::format("{}|0.6", id));
        // The score starts as a float, and 0.6 is not exact in one; rounding makes its text
        // predictable.
        EXPECT_EQ(test::sql_rows(db, "SELECT media_id, round(score, 2) FROM face ORDER BY media_id"),
                  expected);
        EXPECT_EQ(state().facesDone.load(), 3u);
        // The total restarts with the rescan as well: 3, not the 6 that adding both rounds would
        // give.
        EXPECT_EQ(state().facesTotal.load(), 3u);
        // One worker in each of two rounds.
        EXPECT_EQ(fake->opened, 2);
    }
}

TEST_F(FaceThread, StartedWhileRunningDoesNothingEvenWhenStopIsSet) {
    // Set by hand to stand for a scan already running. The start must return before it touches the
    // stop: clearing it would cancel a stop meant for that scan.
    state().facesRunning = true;
    state().facesStop = true;
    start_face_worker(handle, hooks());
    EXPECT_TRUE(state().facesStop.load());
    EXPECT_TRUE(state().facesRunning.load());
    // No thread was started that would clear it.
    state().facesRunning = false;
}

TEST_F(FaceThread, StartedOnItsOwnThreadItClearsTheStopAndEndsAlone) {
    photos(2);
    // A stop left from before; were it not cleared by the start, the scan would end with both
    // photos pending.
    state().facesStop = true;
    start_face_worker(handle, hooks());
    // The scan runs on another thread here, so this wait is what makes the checks below read
    // finished results. The hooks also point to the fixture, which has to outlive their use.
    ASSERT_TRUE(app->wait_for_event([](const test::HeadlessApp::Event& e) {
        return e.name == "faces-progress" && e.payload.find("\"running\":false") != std::string::npos;
    }));
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(progress().back(), R"({"done":2,"running":false,"total":2})");
    // facesRunning is cleared before the last event.
    EXPECT_FALSE(state().facesRunning.load());
}

TEST_F(FaceThread, AMissingRuntimeEndsTheScanBeforeAnything) {
    photos(1);
    const std::int64_t clip = video("clip.mp4");
    auto h = std::make_shared<FaceScanHooks>(*hooks());
    h->load_runtime = &load_onnx_runtime;
    const fs::path missing = root.parent_path() / "nulle-part" / "libonnxruntime.so.1";
    // The spaces around the path must be trimmed: the message expected below holds the bare path.
    setenv("MIRELDA_ORT_DLL", ("  " + missing.string() + " ").c_str(), 1);
    testing::internal::CaptureStderr();
    face_thread_main(handle, h);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("MIRELDA_ORT_DLL");
    EXPECT_EQ(err, fmt::format("visages: Le moteur de visages est absent ({}). Réinstallez Mirelda.\n",
                               missing.string()));
    // The video is not marked, unlike after a stop in the settling wait: the runtime is loaded
    // before the catalogue is touched.
    EXPECT_EQ(test::sql_rows(db, fmt::format("SELECT face_done FROM media WHERE id = {}", clip)),
              (std::vector<std::string>{"0"}));
    EXPECT_TRUE(grouped.empty());
    // The closing event is sent even when the scan fails at its start, so the interface still
    // learns that nothing is running.
    ASSERT_TRUE(
        app->wait_for_event([](const test::HeadlessApp::Event& e) { return e.name == "faces-progress"; }));
    EXPECT_EQ(progress(), (std::vector<std::string>{R"({"done":0,"running":false,"total":0})"}));
}

TEST_F(FaceThread, TheProgramsAnalyserWaitsForTheRuntime) {
    // A loaded runtime serves the whole process, so a test that loaded it earlier in this program
    // would make the opening below meaningless.
    ASSERT_EQ(onnx_runtime(), nullptr);  // no test of this program loads it
    Result<std::unique_ptr<PhotoAnalyser>> opened = open_model_analyser();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(error_text(opened.error()), "Le moteur de visages n'est pas prêt.");
}

}  // namespace
}  // namespace mirelda
