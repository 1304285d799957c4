// The storing of a photo's faces on temporary catalogues, with hand-made
// embeddings: which person a face joins at and around the threshold, the
// rejections that refuse it, its image on disk (made under the lock or
// prepared before it), the photo's mark, and a person deleted after the
// round's references were read.  The ranking against the references is
// compared with the plain scan on random faces.
#include "faces/face_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "catalog/decode/decode.h"
#include "core/library_fixture.h"
#include "faces/covers.h"
#include "faces/embedding_blob.h"
#include "faces/embedding_fixtures.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

const Recogniser& kR = kSfaceRecogniser;

// Weights on the first axes; an axis of its own (100) takes the rest of
// the length, so the vector stays of length 1 without touching the others.
Embedding face_vector(std::initializer_list<float> weights) {
    Embedding e{};
    float rest = 1.0f;
    std::size_t i = 0;
    for (float w : weights) {
        e[i++] = w;
        rest -= w * w;
    }
    e[100] = std::sqrt(std::max(rest, 0.0f));
    return e;
}
Embedding axis(std::size_t i) {
    Embedding e{};
    e[i] = 1.0f;
    return e;
}

AnalysedFace analysed(const Embedding& e, bool weak = false, float score = 0.9f) {
    AnalysedFace f;
    f.embedding = e;
    f.weak = weak;
    f.score = score;
    f.side = 48;
    f.image.width = f.image.height = 48;
    f.image.layout = PixelLayout::Rgb8;
    f.image.pixels.assign(48 * 48 * 3, 120);
    return f;
}

class FaceStore : public test::LibraryTest {
  protected:
    void SetUp() override {
        test::LibraryTest::SetUp();
        photo_ = add_inbox("p.jpg");
        for (int id : {1, 2, 3})
            sql(fmt::format("INSERT INTO face_person (id, name) VALUES ({0}, 'Personne {0}')", id));
    }
    void store(const std::vector<AnalysedFace>& faces) {
        Result<void> done = store_photo_faces(db, root, photo_, faces, references_, rejections_, kR);
        ASSERT_TRUE(done.ok()) << error_text(done.error());
    }
    // person_id|rejected|pinned|weak of the photo's faces, by id.
    std::vector<std::string> stored() {
        return test::sql_rows(
            db,
            fmt::format("SELECT person_id, rejected, pinned, weak FROM face WHERE media_id = {} ORDER BY id",
                        photo_));
    }
    std::vector<std::int64_t> face_ids() {
        std::vector<std::int64_t> ids;
        for (const std::string& id : test::sql_rows(db, "SELECT id FROM face ORDER BY id"))
            ids.push_back(std::stoll(id));
        return ids;
    }

    std::int64_t photo_ = 0;
    Locked<FaceReferences> references_;
    Locked<GlobalRejections> rejections_;
};

struct JoinCase {
    const char* name;
    std::vector<PersonEmbedding> references;
    std::vector<PersonEmbedding> rejections;
    Embedding face;
    std::string person;  // "" for none
};

TEST_F(FaceStore, AFaceJoinsTheBestPersonAtTheThreshold) {
    const std::vector<JoinCase> cases = {
        {"exactly the threshold joins", {{1, axis(0)}}, {}, face_vector({0.363f}), "1"},
        {"just below stays alone", {{1, axis(0)}}, {}, face_vector({0.3629f}), ""},
        {"the closer person wins", {{1, axis(0)}, {2, axis(1)}}, {}, face_vector({0.4f, 0.6f}), "2"},
        {"equal means go to the lower id", {{2, axis(1)}, {1, axis(0)}}, {}, face_vector({0.5f, 0.5f}), "1"},
        {"a rejection vetoes its person",
         {{1, axis(0)}, {2, axis(1)}},
         {{1, axis(0)}},
         face_vector({0.6f, 0.5f}),
         "2"},
        {"a distant rejection does not",
         {{1, axis(0)}, {2, axis(1)}},
         {{1, axis(2)}},
         face_vector({0.6f, 0.5f}),
         "1"},
        // Mean of 0.5 and 0.2 is 0.35, below; the single 0.36 of person 2 is below too.
        {"the mean over references counts",
         {{1, axis(0)}, {2, axis(2)}, {1, axis(1)}},
         {},
         face_vector({0.5f, 0.2f, 0.36f}),
         ""},
        {"a mean above joins",
         {{1, axis(0)}, {2, axis(2)}, {1, axis(1)}},
         {},
         face_vector({0.5f, 0.3f, 0.36f}),
         "1"},
        {"no person yet", {}, {}, face_vector({0.9f}), ""},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        *references_.lock() = FaceReferences(c.references, c.rejections);
        store({analysed(c.face)});
        EXPECT_EQ(stored(), std::vector<std::string>{c.person + "|0|0|0"});
    }
}

TEST_F(FaceStore, FacesGetTheirImageAndThePhotoItsMark) {
    *references_.lock() = FaceReferences({{1, axis(0)}}, {});
    store({analysed(face_vector({0.9f})), analysed(face_vector({0.1f}), true)});
    EXPECT_EQ(stored(), (std::vector<std::string>{"1|0|0|0", "|0|0|1"}));
    for (std::int64_t id : face_ids()) {
        SCOPED_TRACE(id);
        EXPECT_EQ(image_header_size(faces_dir(root) / fmt::format("f{}.jpg", id)), (ImageSize{220, 220}));
    }
    EXPECT_EQ(test::sql_rows(db, fmt::format("SELECT face_done FROM media WHERE id = {}", photo_)),
              std::vector<std::string>{"1"});
    // Person 1 received a face: its cover is that face's image.
    EXPECT_EQ(test::read_file(person_cover_path(root, 1)),
              test::read_file(faces_dir(root) / fmt::format("f{}.jpg", face_ids().front())));
    EXPECT_FALSE(fs::exists(person_cover_path(root, 2)));
}

TEST_F(FaceStore, FacesLikeAGlobalRejectionAreRefusedAndRefuseTheirLikes) {
    rejections_.lock()->embeddings = {axis(0)};
    *references_.lock() = FaceReferences({{1, axis(1)}}, {});
    // Like the rejection, weak; like the rejection; like the second face only; like person 1.
    store({analysed(face_vector({0.9f}), true), analysed(face_vector({0.8f, 0.1f, 0.5f})),
           analysed(face_vector({0.0f, 0.0f, 0.9f})), analysed(face_vector({0.0f, 0.9f}))});
    EXPECT_EQ(stored(), (std::vector<std::string>{"|0|0|1", "|1|1|0", "|1|1|0", "1|0|0|0"}));
    const std::vector<std::int64_t> ids = face_ids();
    EXPECT_TRUE(fs::exists(face_image_path(root, ids[0])));
    EXPECT_FALSE(fs::exists(face_image_path(root, ids[1])));
    EXPECT_FALSE(fs::exists(face_image_path(root, ids[2])));
    EXPECT_TRUE(fs::exists(face_image_path(root, ids[3])));
    EXPECT_EQ(rejections_.lock()->embeddings.size(), 3u);
}

TEST_F(FaceStore, AnalysingAgainKeepsPinnedAndRejectedFacesOnly) {
    sql(
        fmt::format("INSERT INTO face (media_id, person_id, score, embedding, pinned) VALUES ({}, 2, 0.9, "
                    "zeroblob(512), 1)",
                    photo_));
    sql(
        fmt::format("INSERT INTO face (media_id, person_id, score, embedding, rejected) VALUES ({}, 3, 0.9, "
                    "zeroblob(512), 1)",
                    photo_));
    sql(fmt::format(
        "INSERT INTO face (media_id, person_id, score, embedding) VALUES ({}, 1, 0.9, zeroblob(512))",
        photo_));
    store({});
    EXPECT_EQ(stored(), (std::vector<std::string>{"2|0|1|0", "3|1|0|0"}));
    EXPECT_EQ(test::sql_rows(db, fmt::format("SELECT face_done FROM media WHERE id = {}", photo_)),
              std::vector<std::string>{"1"});
}

// Person ids are reused, so a face is written to a person only while its row
// exists: a person deleted after the references were read is passed over for
// the next one that fits.
TEST_F(FaceStore, APersonDeletedSinceTheReferencesWereReadGetsNoFace) {
    *references_.lock() = FaceReferences({{1, axis(0)}, {2, axis(1)}, {3, axis(2)}}, {});
    sql("DELETE FROM face_person WHERE id IN (1, 3)");
    store({analysed(face_vector({0.8f, 0.5f})), analysed(face_vector({0.0f, 0.0f, 0.9f}))});
    EXPECT_EQ(stored(), (std::vector<std::string>{"2|0|0|0", "|0|0|0"}));
}

TEST_F(FaceStore, ReadsTheReferencesOfTheCatalogue) {
    auto add = [&](int person, const Embedding& e, int pinned, int rejected, int weak) {
        auto st = db.prepare(
            "INSERT INTO face (media_id, person_id, score, embedding, pinned, rejected, weak) "
            "VALUES (?1, ?2, 0.9, ?3, ?4, ?5, ?6)");
        ASSERT_TRUE(st.ok());
        const auto blob = embedding_blob(e);
        std::optional<std::int64_t> p;
        if (person) p = person;
        ASSERT_TRUE(
            st.value().bind_all(photo_, p, std::span<const std::uint8_t>(blob), pinned, rejected, weak).ok());
        ASSERT_TRUE(st.value().run().ok());
    };
    add(2, axis(0), 0, 0, 0);
    add(1, axis(1), 0, 0, 0);
    add(2, axis(2), 1, 0, 0);  // pinned: person 2 is known through it alone
    add(1, axis(3), 0, 0, 0);
    add(1, axis(4), 0, 0, 1);  // weak
    add(1, axis(5), 0, 1, 0);  // rejected for person 1
    add(0, axis(6), 0, 1, 0);  // rejected for everyone
    sql("INSERT INTO face (media_id, person_id, score, embedding) VALUES (1, 3, 0.9, zeroblob(511))");
    auto refs = read_face_references(db);
    ASSERT_TRUE(refs.ok());
    std::vector<std::pair<std::int64_t, Embedding>> got;
    for (const PersonEmbedding& r : refs.value().references()) got.emplace_back(r.person_id, r.embedding);
    EXPECT_EQ(got,
              (std::vector<std::pair<std::int64_t, Embedding>>{{2, axis(2)}, {1, axis(1)}, {1, axis(3)}}));
    ASSERT_EQ(refs.value().rejections().size(), 1u);
    EXPECT_EQ(refs.value().rejections()[0].person_id, 1);
    EXPECT_EQ(refs.value().rejections()[0].embedding, axis(5));
    auto global = read_global_rejections(db);
    ASSERT_TRUE(global.ok());
    EXPECT_EQ(global.value().embeddings, std::vector<Embedding>{axis(6)});
}

// Faces of three kinds, each crop of its own grey.
std::vector<AnalysedFace> three_kinds_of_faces() {
    std::vector<AnalysedFace> faces = {analysed(face_vector({0.9f})), analysed(face_vector({0.0f, 0.9f})),
                                       analysed(face_vector({0.0f, 0.0f, 0.9f}), true)};
    for (std::size_t k = 0; k < faces.size(); ++k)
        std::fill(faces[k].image.pixels.begin(), faces[k].image.pixels.end(),
                  static_cast<std::uint8_t>(40 + 80 * k));
    return faces;
}

TEST_F(FaceStore, PreparedImagesTakeTheirFacesNamesAndTheUnusedOnesGo) {
    rejections_.lock()->embeddings = {axis(0)};
    *references_.lock() = FaceReferences({{1, axis(1)}}, {});
    const std::vector<AnalysedFace> faces = three_kinds_of_faces();
    // The images as the storing makes them itself, on another photo.
    const std::int64_t other = add_inbox("q.jpg");
    ASSERT_TRUE(store_photo_faces(db, root, other, faces, references_, rejections_, kR).ok());
    const std::vector<std::int64_t> made = face_ids();
    ASSERT_EQ(made.size(), 3u);
    {
        PreparedFaceImages images = prepare_face_images(root, faces);
        ASSERT_TRUE(store_photo_faces(db, root, photo_, faces, images, references_, rejections_, kR).ok());
        // Refused, like person 1, weak: as without preparing.
        EXPECT_EQ(stored(), (std::vector<std::string>{"|1|1|0", "1|0|0|0", "|0|0|1"}));
    }
    std::vector<std::int64_t> ids = face_ids();
    ids.erase(ids.begin(), ids.begin() + 3);
    EXPECT_FALSE(fs::exists(face_image_path(root, ids[0])));
    for (std::size_t k : {1u, 2u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(test::read_file(face_image_path(root, ids[k])),
                  test::read_file(face_image_path(root, made[k])));
    }
    EXPECT_EQ(test::read_file(person_cover_path(root, 1)), test::read_file(face_image_path(root, ids[1])));
    // Nothing else is left in the folder: the refused face's image went with the rest.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(faces_dir(root)))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"1.jpg"};
    for (std::int64_t id : {made[1], made[2], ids[1], ids[2]}) expected.push_back(fmt::format("f{}.jpg", id));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(FaceStore, ImagesPreparedForOtherFacesAreNotUsed) {
    const std::vector<AnalysedFace> faces = three_kinds_of_faces();
    const std::vector<AnalysedFace> two(faces.begin(), faces.begin() + 2);
    // Another list, then another library: the storing makes the images itself.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        const fs::path elsewhere = test::fresh_dir("ailleurs");
        PreparedFaceImages images =
            kind == 0 ? prepare_face_images(root, two) : prepare_face_images(elsewhere, faces);
        ASSERT_TRUE(store_photo_faces(db, root, photo_, faces, images, references_, rejections_, kR).ok());
        const std::vector<std::int64_t> ids = face_ids();
        ASSERT_EQ(ids.size(), 3u);
        for (std::int64_t id : ids)
            EXPECT_EQ(image_header_size(face_image_path(root, id)), (ImageSize{220, 220})) << id;
    }
}

// The plain scan of the stored photo's choice: every person in ascending id,
// vetoed ones skipped, the mean of its references in list order.
std::vector<Candidate> plain_ranking(const FaceReferences& refs, const Embedding& face) {
    std::vector<std::int64_t> persons;
    for (const PersonEmbedding& r : refs.references()) persons.push_back(r.person_id);
    std::sort(persons.begin(), persons.end());
    persons.erase(std::unique(persons.begin(), persons.end()), persons.end());
    std::vector<Candidate> out;
    for (std::int64_t person : persons) {
        const bool vetoed =
            std::any_of(refs.rejections().begin(), refs.rejections().end(), [&](const auto& r) {
                return r.person_id == person && faces_match(face_similarity(face, r.embedding), kR);
            });
        if (vetoed) continue;
        float sum = 0;
        float count = 0;
        for (const PersonEmbedding& r : refs.references()) {
            if (r.person_id != person) continue;
            sum += face_similarity(face, r.embedding);
            count += 1;
        }
        if (faces_match(sum / count, kR)) out.push_back({person, sum / count});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return out;
}

Embedding mix(const Embedding& a, float wa, const Embedding& b, float wb) {
    Embedding e{};
    for (std::size_t i = 0; i < kEmbeddingValues; ++i) e[i] = wa * a[i] + wb * b[i];
    return e;
}

// Faces whose means fall all around the threshold, some within a few units
// of the last place, persons with the same references (equal means),
// rejections, one person with an infinite value and one face with a huge
// one: the ranking is the plain scan's, scores and order alike.
TEST(FaceReferencesRanking, RanksAsThePlainScan) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<Embedding> centres;
    for (int p = 0; p < 40; ++p) centres.push_back(test::random_unit(random));
    std::vector<PersonEmbedding> references, rejections;
    for (int k = 0; k < 6; ++k) {
        for (int p = 0; p < 40; ++p) {
            const int count = 1 + p % 6;
            if (k < count)
                references.push_back({p + 1, mix(centres[p], 0.8f, test::random_unit(random), 0.6f)});
        }
    }
    // Person 41 has person 1's references, so both means are always equal.
    for (const PersonEmbedding& r : std::vector<PersonEmbedding>(references)) {
        if (r.person_id == 1) references.push_back({41, r.embedding});
    }
    Embedding broken = centres[2];
    broken[5] = std::numeric_limits<float>::infinity();
    references.push_back({3, broken});
    for (int p = 1; p <= 40; p += 7)
        rejections.push_back({p, mix(centres[p - 1], 0.9f, test::random_unit(random), 0.4f)});
    const FaceReferences refs(references, rejections);

    std::vector<Embedding> faces;
    for (int f = 0; f < 400; ++f) {
        const Embedding& centre = centres[random() % centres.size()];
        const float along = 0.3f + 0.4f * uniform(random);
        faces.push_back(mix(centre, along, test::random_unit(random), std::sqrt(1 - along * along)));
    }
    // Faces scaled so that their mean with one person is the threshold, to
    // within a few units of the last place.
    for (int f = 0; f < 200; ++f) {
        const std::int64_t person = 1 + static_cast<std::int64_t>(random() % 40);
        const Embedding direction = mix(centres[person - 1], 0.5f, test::random_unit(random), 0.87f);
        double sum = 0;
        int count = 0;
        for (const PersonEmbedding& r : references) {
            if (r.person_id != person) continue;
            for (std::size_t i = 0; i < kEmbeddingValues; ++i) sum += double{direction[i]} * r.embedding[i];
            ++count;
        }
        const double scale = kR.match_threshold / (sum / count) * (1 + (f % 5 - 2) * 1e-7);
        faces.push_back(mix(direction, static_cast<float>(scale), direction, 0.0f));
    }
    faces.push_back(mix(centres[0], 1e20f, centres[1], 0.0f));
    const std::vector<std::vector<Candidate>> ranked = refs.rank_candidates(faces, kR);
    ASSERT_EQ(ranked.size(), faces.size());
    std::size_t candidates = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(ranked[f], plain_ranking(refs, faces[f]));
        candidates += ranked[f].size();
    }
    // The table reaches both sides of the threshold.
    EXPECT_GT(candidates, 150u);
    EXPECT_LT(candidates, faces.size() * 41 / 4);
}

}  // namespace
}  // namespace mirelda
