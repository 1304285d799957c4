// The catalogue's record of the recogniser that made its faces, on temporary
// catalogues: the same recogniser keeps everything, another one clears the
// faces, the persons and the face images and has the live photos analysed
// again, and a catalogue without a record holds SFace's faces.
#include "faces/recogniser_record.h"

#include <gtest/gtest.h>

#include "core/library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

constexpr Recogniser kOther{"autre-modele", 0.5f, 0.4f};

class RecogniserRecord : public test::LibraryTest {
  protected:
    // A live photo, a trashed photo and a video, all analysed; a person with
    // a face of the live photo and its image and cover.
    void fill() {
        live_ = add_inbox("a.jpg");
        trashed_ = add_trashed("t.jpg", "À trier/t.jpg");
        video_ = add_inbox("v.mp4");
        sql(fmt::format("UPDATE media SET kind = 'video' WHERE id = {}", video_));
        sql("UPDATE media SET face_done = 1");
        sql("INSERT INTO face_person (id, name) VALUES (7, 'Alice')");
        sql(
            fmt::format("INSERT INTO face (media_id, person_id, score, embedding, pinned) "
                        "VALUES ({}, 7, 0.9, zeroblob(512), 1)",
                        live_));
        test::write_file(faces_dir(root) / "f1.jpg", "visage");
        test::write_file(faces_dir(root) / "7.jpg", "couverture");
    }
    void record(std::string_view name) {
        sql(fmt::format("INSERT OR REPLACE INTO face_recogniser (id, name) VALUES (1, '{}')", name));
    }
    std::vector<std::string> recorded() { return test::sql_rows(db, "SELECT id, name FROM face_recogniser"); }
    std::vector<std::string> face_done() {
        return test::sql_rows(db, "SELECT id, kind, face_done FROM media ORDER BY id");
    }
    std::vector<std::string> faces_and_persons() {
        std::vector<std::string> out = test::sql_rows(db, "SELECT id, media_id, person_id FROM face");
        for (const std::string& p : test::sql_rows(db, "SELECT id, name FROM face_person")) out.push_back(p);
        return out;
    }
    std::vector<std::string> face_files() {
        std::vector<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(faces_dir(root)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    RecogniserCheck check(const Recogniser& r) {
        Result<RecogniserCheck> c = check_recogniser(db, root, r);
        EXPECT_TRUE(c.ok()) << error_text(c.error());
        return c.ok() ? c.value() : RecogniserCheck::Same;
    }

    std::int64_t live_ = 0, trashed_ = 0, video_ = 0;
};

TEST_F(RecogniserRecord, TheSameRecogniserKeepsEverything) {
    fill();
    record(kOther.name);
    const auto before = faces_and_persons();
    EXPECT_EQ(check(kOther), RecogniserCheck::Same);
    EXPECT_EQ(faces_and_persons(), before);
    EXPECT_EQ(face_files(), (std::vector<std::string>{"7.jpg", "f1.jpg"}));
    EXPECT_EQ(face_done(),
              (std::vector<std::string>{fmt::format("{}|photo|1", live_), fmt::format("{}|photo|1", trashed_),
                                        fmt::format("{}|video|1", video_)}));
    EXPECT_EQ(recorded(), std::vector<std::string>{"1|autre-modele"});
}

// As "Tout recommencer": faces, persons (named ones and pinned faces too)
// and face images go; the live photos wait for analysis, the trashed photo
// and the video keep their mark; the new recogniser is recorded.
TEST_F(RecogniserRecord, AnotherRecogniserClearsTheFacesAndHasThePhotosAnalysedAgain) {
    fill();
    record(kOther.name);
    // A sub-folder of the faces folder is passed over, as a restart does.
    fs::create_directories(faces_dir(root) / "dossier");
    EXPECT_EQ(check(kFrFeatureRecogniser), RecogniserCheck::FacesCleared);
    EXPECT_EQ(faces_and_persons(), std::vector<std::string>{});
    EXPECT_EQ(face_files(), std::vector<std::string>{"dossier"});
    EXPECT_EQ(face_done(),
              (std::vector<std::string>{fmt::format("{}|photo|0", live_), fmt::format("{}|photo|1", trashed_),
                                        fmt::format("{}|video|1", video_)}));
    EXPECT_EQ(recorded(), std::vector<std::string>{"1|" + std::string(kFrFeatureRecogniser.name)});
    // The next opening finds its own faces.
    sql(fmt::format("INSERT INTO face (media_id, score, embedding) VALUES ({}, 0.9, zeroblob(512))", live_));
    EXPECT_EQ(check(kFrFeatureRecogniser), RecogniserCheck::Same);
    EXPECT_EQ(faces_and_persons().size(), 1u);
}

// A catalogue that never recorded one holds SFace's faces, when it holds
// any: one without faces has nothing to clear.
TEST_F(RecogniserRecord, ACatalogueWithoutARecordHoldsSfacesFaces) {
    struct Case {
        const char* name;
        bool faces;
        const Recogniser& recogniser;
        RecogniserCheck outcome;
        std::size_t faces_and_persons;
        const char* live_done;
    };
    const Case cases[] = {
        {"SFace keeps them", true, kSfaceRecogniser, RecogniserCheck::Recorded, 2, "1"},
        {"the substitute clears them", true, kFrFeatureRecogniser, RecogniserCheck::FacesCleared, 0, "0"},
        {"no faces, nothing to clear", false, kFrFeatureRecogniser, RecogniserCheck::Recorded, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_library();
        fill();
        if (!c.faces) sql("DELETE FROM face");
        EXPECT_EQ(recorded(), std::vector<std::string>{});
        EXPECT_EQ(check(c.recogniser), c.outcome);
        EXPECT_EQ(faces_and_persons().size(), c.faces_and_persons);
        EXPECT_EQ(face_done()[0], fmt::format("{}|photo|{}", live_, c.live_done));
        EXPECT_EQ(recorded(), std::vector<std::string>{"1|" + std::string(c.recogniser.name)});
    }
}

// A check that fails half-way leaves a record naming the recogniser of the
// faces (SFace when it was only assumed), so the next opening clears again.
TEST_F(RecogniserRecord, AFailingStatementLeavesTheOldRecogniserRecorded) {
    struct Case {
        const char* name;
        std::optional<std::string> record;
        std::string left;
    };
    const Case cases[] = {{"recorded", "autre-modele", "1|autre-modele"},
                          {"assumed", std::nullopt, "1|" + std::string(kSfaceRecogniser.name)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_library();
        fill();
        if (c.record) record(*c.record);
        // The photos cannot be marked: the faces are gone by then.
        sql("CREATE TRIGGER no_mark BEFORE UPDATE OF face_done ON media BEGIN SELECT RAISE(ABORT, 'refusé'); "
            "END");
        Result<RecogniserCheck> failed = check_recogniser(db, root, kFrFeatureRecogniser);
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(error_text(failed.error()).find("refusé"), std::string::npos) << error_text(failed.error());
        EXPECT_EQ(faces_and_persons(), std::vector<std::string>{});
        EXPECT_EQ(recorded(), std::vector<std::string>{c.left});
        sql("DROP TRIGGER no_mark");
        EXPECT_EQ(check(kFrFeatureRecogniser), RecogniserCheck::FacesCleared);
        EXPECT_EQ(face_done()[0], fmt::format("{}|photo|0", live_));
    }
}

}  // namespace
}  // namespace mirelda
