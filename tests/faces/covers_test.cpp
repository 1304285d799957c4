// Person covers on temporary libraries: the face a refresh copies (the
// user's choice while it is still the person's, else the one closest to the
// mean), the covers it leaves alone, and the covers the start-up thread cuts
// from the person's best photo.
#include "faces/covers.h"

#include <gtest/gtest.h>

#include "catalog/decode/decode.h"
#include "catalog/thumbs.h"
#include "core/library_fixture.h"
#include "faces/embedding_blob.h"
#include "faces/face_store.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

Embedding weights(std::initializer_list<float> values) {
    Embedding e{};
    std::size_t i = 0;
    for (float v : values) e[i++] = v;
    return e;
}

class Covers : public test::LibraryTest {
  protected:
    void SetUp() override {
        test::LibraryTest::SetUp();
        photo_ = add_inbox("p.jpg");
        sql("INSERT INTO face_person (id, name) VALUES (1, 'Personne 1'), (2, 'Personne 2')");
    }
    // A face of `person` with its image file holding "image {id}".
    std::int64_t face(std::int64_t person, const Embedding& e, bool rejected = false, bool image = true,
                      double score = 0.9, std::int64_t media = 0) {
        auto st = db.prepare(
            "INSERT INTO face (media_id, person_id, score, embedding, rejected) VALUES (?1, ?2, ?3, ?4, ?5)");
        EXPECT_TRUE(st.ok());
        const auto blob = embedding_blob(e);
        EXPECT_TRUE(st.value()
                        .bind_all(media ? media : photo_, person, score, std::span<const std::uint8_t>(blob),
                                  rejected)
                        .ok());
        EXPECT_TRUE(st.value().run().ok());
        const std::int64_t id = db.last_insert_rowid();
        if (image) test::write_file(face_image_path(root, id), fmt::format("image {}", id));
        return id;
    }
    std::string cover(std::int64_t person) {
        const fs::path p = person_cover_path(root, person);
        return fs::exists(p) ? test::read_file(p) : "(none)";
    }
    void refresh(std::int64_t person) {
        Result<void> done = refresh_person_cover(root, db, person);
        ASSERT_TRUE(done.ok()) << error_text(done.error());
    }
    std::int64_t photo_ = 0;
};

TEST_F(Covers, PathsLieInTheFacesFolder) {
    EXPECT_EQ(person_cover_path(root, 57), root / ".mirelda" / "faces" / "57.jpg");
    EXPECT_EQ(face_image_path(root, 1234), root / ".mirelda" / "faces" / "f1234.jpg");
}

TEST_F(Covers, TheFaceClosestToTheMeanIsTheCover) {
    face(1, weights({1.0f, 0.0f}));
    const std::int64_t middle = face(1, weights({0.7f, 0.7f}));
    face(1, weights({0.0f, 1.0f}));
    face(1, weights({0.0f, 1.0f}), /*rejected=*/true);  // not counted in the mean
    refresh(1);
    EXPECT_EQ(cover(1), fmt::format("image {}", middle));
}

TEST_F(Covers, OnATieTheHigherIdWins) {
    face(1, weights({1.0f, 0.0f}));
    const std::int64_t later = face(1, weights({0.0f, 1.0f}));
    refresh(1);
    EXPECT_EQ(cover(1), fmt::format("image {}", later));
}

TEST_F(Covers, TheChosenFaceCountsWhileItIsStillThePersons) {
    const std::int64_t chosen = face(1, weights({1.0f, 0.0f}));
    const std::int64_t best = face(1, weights({0.7f, 0.7f}));
    face(1, weights({0.0f, 1.0f}));
    face(1, weights({1.0f, 0.0f}));
    sql(fmt::format("UPDATE face_person SET cover_face_id = {} WHERE id = 1", chosen));
    refresh(1);
    EXPECT_EQ(cover(1), fmt::format("image {}", chosen));

    // Moved to another person, or rejected for this one: the choice lapses.
    for (const char* change : {"person_id = 2", "rejected = 1"}) {
        SCOPED_TRACE(change);
        sql(fmt::format("UPDATE face SET person_id = 1, rejected = 0 WHERE id = {}", chosen));
        sql(fmt::format("UPDATE face SET {} WHERE id = {}", change, chosen));
        refresh(1);
        EXPECT_EQ(cover(1), fmt::format("image {}", best));
    }
}

TEST_F(Covers, WithoutAFaceOrItsImageTheCoverStays) {
    test::write_file(person_cover_path(root, 1), "ancienne");
    face(1, weights({1.0f}), /*rejected=*/true);
    refresh(1);
    EXPECT_EQ(cover(1), "ancienne");

    const std::int64_t chosen = face(1, weights({1.0f}), false, /*image=*/false);
    face(1, weights({0.0f, 1.0f}));
    sql(fmt::format("UPDATE face_person SET cover_face_id = {} WHERE id = 1", chosen));
    refresh(1);
    EXPECT_EQ(cover(1), "ancienne");

    // An empty image, as a crash may leave one, is no cover either.
    test::write_file(face_image_path(root, chosen), "");
    refresh(1);
    EXPECT_EQ(cover(1), "ancienne");
}

// A 300 × 400 portrait: 50 red rows, 300 green ones, 50 blue ones.
void write_portrait(const fs::path& file) {
    DecodedImage img;
    img.width = 300;
    img.height = 400;
    img.pixels.resize(300 * 400 * 3);
    for (std::uint32_t y = 0; y < 400; ++y) {
        for (std::uint32_t x = 0; x < 300; ++x) {
            std::uint8_t* p = img.pixels.data() + (y * 300 + x) * 3;
            p[0] = y < 50 ? 255 : 0;
            p[1] = y >= 50 && y < 350 ? 255 : 0;
            p[2] = y >= 350 ? 255 : 0;
        }
    }
    ASSERT_TRUE(write_jpeg(img, file, 95));
}

TEST_F(Covers, MissingCoversAreCutFromTheBestPhoto) {
    const std::int64_t portrait = add_inbox("portrait.jpg");
    write_portrait(root / "À trier" / "portrait.jpg");
    const std::int64_t trashed = add_trashed("t.jpg", "À trier/t.jpg");
    // Person 1: its best face lies on a trashed photo, the next on the portrait.
    face(1, weights({1.0f}), false, false, 0.99, trashed);
    face(1, weights({1.0f}), false, false, 0.8, portrait);
    face(1, weights({1.0f}), false, false, 0.5, photo_);  // not a decodable photo
    // Person 2: a cover that is there already, and faces on trashed photos only.
    test::write_file(person_cover_path(root, 2), "déjà là");
    face(2, weights({1.0f}), false, false, 0.9, trashed);
    sql("INSERT INTO face_person (id, name) VALUES (3, 'Personne 3')");
    face(3, weights({1.0f}), false, false, 0.9, trashed);

    auto opened = db::open_catalog(db::catalog_path(root));
    ASSERT_TRUE(opened.ok());
    AppConfig config;
    config.libraryPath = root.string();
    AppState state(config, std::move(opened).release_value());
    make_missing_covers(state);

    Result<DecodedImage> made = open_photo_upright(person_cover_path(root, 1));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->width, 220u);
    ASSERT_EQ(made->height, 220u);
    const DecodedImage rgb = to_rgb8(made.value());
    // The centre square starts below the red rows and ends above the blue ones
    // (a few rows off the edges, past the colours the JPEG blurs across them).
    for (std::size_t at :
         {std::size_t{5 * 220}, std::size_t{110 * 220 + 110}, std::size_t{214 * 220 + 219}}) {
        SCOPED_TRACE(at);
        EXPECT_LT(rgb.pixels[at * 3], 60);
        EXPECT_GT(rgb.pixels[at * 3 + 1], 200);
        EXPECT_LT(rgb.pixels[at * 3 + 2], 60);
    }
    EXPECT_EQ(cover(2), "déjà là");
    EXPECT_EQ(cover(3), "(none)");
}

}  // namespace
}  // namespace mirelda
