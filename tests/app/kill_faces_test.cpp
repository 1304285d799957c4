// The face analysis of the real program, with its runtime and models,
// killed at several points of a round and of the grouping that ends it: a
// library whose first photos were analysed and grouped into persons gets
// new photos, and the analysis they start is killed; the restart analyses
// what was left.  After each: the library whole, every face of the persons
// there before still there with a person and its image, every photo
// analysed, every person with a face, no face or person row left pointing
// at nothing, no temporary face image.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>

#include "app/kill_fixture.h"
#include "faces/face_store.h"
#include "support/corpus.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

const char* const kAnalysisEnded = R"(wait-event faces-progress "running":false)";

// Two photos of each of two persons first, then a third of one of them and
// two of a third person (a group the grouping makes).
const char* const kFirstPhotos[] = {"same_person/lisa/lisa1.jpg", "same_person/lisa/lisa3.jpg",
                                    "identities/013_neutral.jpg", "identities/013_smiling.jpg"};
const char* const kNewPhotos[] = {"same_person/lisa/lisa2.jpg", "identities/006_neutral.jpg",
                                  "identities/006_smiling.jpg"};

struct FacesPhase {
    const char* name;
    std::vector<std::string> points;
};

std::string name_of(const ::testing::TestParamInfo<FacesPhase>& info) {
    return info.param.name;
}

void PrintTo(const FacesPhase& phase, std::ostream* out) {
    *out << phase.name;
}

class KillFaces : public test::KillTest, public ::testing::WithParamInterface<FacesPhase> {
  public:
    void SetUp() override {
        KillTest::SetUp();
        const fs::path corpus = test::corpus_root() / "faces";
        if (auto why = test::corpus_missing(corpus / "same_person")) GTEST_SKIP() << *why;
        if (auto why = test::corpus_missing(corpus / "identities")) GTEST_SKIP() << *why;
        if (!fs::exists(MIRELDA_ORT_BESIDE_PROGRAM))
            GTEST_SKIP() << "the ONNX runtime is absent beside the program (" << MIRELDA_ORT_BESIDE_PROGRAM
                         << ")";
        // The new photos only: none of the small plain photos of the other kill tests.
        fs::remove_all(source);
        seed_source = base / "premieres";
        for (const char* photo : kFirstPhotos) copy_photo(corpus / photo, seed_source);
        for (const char* photo : kNewPhotos) copy_photo(corpus / photo, source);
        sources = test::hashed_files(source);
    }

    static void copy_photo(const fs::path& photo, const fs::path& folder) {
        fs::create_directories(folder);
        // Two folders of the corpus share names.
        fs::copy_file(photo,
                      folder / (photo.parent_path().filename().string() + "-" + photo.filename().string()));
    }

    // The faces of every person, as "face|person" rows.
    std::vector<std::string> person_faces() {
        return rows("SELECT id, person_id FROM face WHERE person_id IS NOT NULL ORDER BY id");
    }

    // What the analysis must leave, besides the library's own files.
    void expect_faces_whole(const std::vector<std::string>& faces_before) {
        const std::vector<std::string> faces = rows("SELECT id FROM face WHERE person_id IS NOT NULL");
        const std::set<std::string> with_person(faces.begin(), faces.end());
        for (const std::string& row : faces_before) {
            const std::string face = row.substr(0, row.find('|'));
            EXPECT_TRUE(with_person.contains(face)) << "face " << face << " lost its person";
        }
        for (const std::string& face : rows("SELECT id FROM face WHERE rejected = 0"))
            EXPECT_TRUE(fs::exists(face_image_path(root, std::stoll(face)))) << "face " << face;
        EXPECT_EQ(rows("SELECT 'person ' || id FROM face_person WHERE id NOT IN "
                       "(SELECT person_id FROM face WHERE person_id IS NOT NULL AND rejected = 0)"),
                  std::vector<std::string>{});
        EXPECT_EQ(rows("SELECT 'photo ' || id FROM media WHERE face_done = 0"), std::vector<std::string>{});
    }
};

TEST_P(KillFaces, EveryKillLeavesThePersonsWhole) {
    const FacesPhase& phase = GetParam();
    // The first photos analysed and grouped to the end.
    test::ProcessResult seeded =
        run({R"(set_faces_mode {"mode":"on","view":"library"})", kAnalysisEnded}, "", true);
    ASSERT_EQ(seeded.exit_code, 0) << seeded.err;
    const std::vector<std::string> faces_before = person_faces();
    ASSERT_FALSE(faces_before.empty()) << seeded.out << seeded.err;
    const fs::path kept = base / "kept";
    fs::create_directories(kept);
    fs::copy(base / "lib", kept / "lib", fs::copy_options::recursive);
    fs::copy(base / "settings", kept / "settings", fs::copy_options::recursive);

    int survived = 0;
    for (const std::string& point : phase.points) {
        SCOPED_TRACE(point);
        for (const char* dir : {"lib", "settings"}) {
            fs::remove_all(base / dir);
            fs::copy(kept / dir, base / dir, fs::copy_options::recursive);
        }
        // The new photos' import wakes the analysis.
        test::ProcessResult killed = run({import_command(), kAnalysisEnded}, point);
        ASSERT_EQ(killed.signal, SIGKILL) << "never reached " << point << "\n" << killed.out << killed.err;

        test::ProcessResult restarted = run({import_command(), kAnalysisEnded});
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        expect_library_whole();
        expect_faces_whole(faces_before);
        EXPECT_EQ(rows("SELECT count(*) - count(DISTINCT content_hash) FROM media"),
                  std::vector<std::string>{"0"});
        if (HasFailure()) return;
        ++survived;
    }
    std::cout << "[ kills    ] faces " << phase.name << ": " << survived << " kills survived\n";
}

// Each point at each of its occurrences, as "<point>#<occurrence>".
std::vector<std::string> spots(std::initializer_list<std::pair<const char*, std::vector<int>>> points) {
    std::vector<std::string> out;
    for (const auto& [point, which] : points) {
        for (int n : which) out.push_back(fmt::format("{}#{}", point, n));
    }
    return out;
}

// No merge point: these persons give the grouping nothing to merge.
INSTANTIATE_TEST_SUITE_P(
    Rounds, KillFaces,
    // The round in two entries, so that they spread over the cores.
    ::testing::Values(FacesPhase{"analysis_images", spots({{"faces:prepared", {1, 3}}, {"faces:row", {1}}})},
                      FacesPhase{"analysis_rows", spots({{"faces:row", {2}}, {"faces:stored", {1, 3}}})},
                      FacesPhase{"grouping", spots({{"grouping:persons", {1}}, {"grouping:face", {1, 2}}})}),
    name_of);

}  // namespace
}  // namespace mirelda
