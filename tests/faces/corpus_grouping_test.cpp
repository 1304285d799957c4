// The labelled faces of the corpus grouped end to end by the program's own
// code on a temporary library: each photo's faces detected, aligned and given
// features by the embedded models and the build's recogniser, stored as one
// round stores them, then the grouping pass.  Judged on the rows: no person
// mixes two people, two photos of one person end in one person, and lisa's
// photos are one person.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "catalog/decode/decode.h"
#include "core/library_fixture.h"
#include "faces/face_analysis.h"
#include "faces/face_detection.h"
#include "faces/face_models.h"
#include "faces/face_store.h"
#include "faces/grouping.h"
#include "faces/onnx_runtime.h"
#include "support/corpus.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The person of a labelled photo: lisa's folder is one person, the other
// files carry the person before "_".
std::string person_of(const fs::path& photo) {
    if (photo.parent_path().filename() == "lisa") return "lisa";
    const std::string stem = photo.stem().string();
    return stem.substr(0, stem.find('_'));
}

std::vector<fs::path> labelled_photos(const fs::path& faces) {
    std::vector<fs::path> photos;
    for (const char* dir : {"identities", "same_person/london", "same_person/lisa"})
        for (const fs::directory_entry& e : fs::directory_iterator(faces / dir))
            if (e.is_regular_file() && e.path().extension() == ".jpg") photos.push_back(e.path());
    std::sort(photos.begin(), photos.end());
    return photos;
}

// Why the runtime beside the program cannot be loaded, or none when it is.
std::optional<std::string> runtime_missing() {
    if (onnx_runtime() != nullptr) return std::nullopt;
    setenv("MIRELDA_ORT_DLL", MIRELDA_ORT_BESIDE_PROGRAM, 1);
    Result<void> loaded = load_onnx_runtime();
    unsetenv("MIRELDA_ORT_DLL");
    if (loaded.ok()) return std::nullopt;
    return "ONNX Runtime: " + error_text(loaded.error());
}

class CorpusGrouping : public test::AppLibraryTest {};

TEST_F(CorpusGrouping, GroupsTheLabelledFacesByPerson) {
    const fs::path corpus = test::corpus_root() / "faces";
    MIRELDA_SKIP_WITHOUT_CORPUS(corpus / "identities");
    MIRELDA_SKIP_WITHOUT_CORPUS(corpus / "same_person");
    if (auto why = runtime_missing()) GTEST_SKIP() << *why;
    Result<FaceModels> models = open_face_models(*onnx_runtime());
    ASSERT_TRUE(models.ok()) << error_text(models.error());
    const Recogniser& recogniser = built_in_recogniser();
    AppState& state = app_state(handle);

    // One round: the references are read once, before any photo is stored.
    Locked<FaceReferences> references;
    Locked<GlobalRejections> rejections;
    {
        auto db_lock = state.catalog.lock();
        Result<FaceReferences> read = read_face_references(*db_lock);
        ASSERT_TRUE(read.ok()) << error_text(read.error());
        *references.lock() = std::move(read).release_value();
    }

    std::map<std::int64_t, std::string> label_of_media;  // the photo's best face shows this person
    std::size_t left_out = 0;
    for (const fs::path& photo : labelled_photos(corpus)) {
        const std::string name = photo.lexically_relative(corpus).string();
        SCOPED_TRACE(name);
        std::string file = name;
        std::replace(file.begin(), file.end(), '/', '_');
        const std::int64_t media = add("À trier/" + file, std::nullopt, true, test::read_file(photo));
        Result<DecodedImage> image = open_photo_upright(root / "À trier" / file);
        ASSERT_TRUE(image.ok());
        Result<DetectionResult> detection = detect_faces(image.value(), models.value().yunet);
        ASSERT_TRUE(detection.ok()) << error_text(detection.error());
        std::vector<AnalysedFace> faces;
        bool best_analysed = false;
        for (std::size_t i = 0; i < detection.value().faces.size(); ++i) {
            Result<std::optional<AnalysedFace>> face =
                analyse_face(detection.value().faces[i], detection.value(), models.value().sface);
            ASSERT_TRUE(face.ok()) << error_text(face.error());
            if (!face.value()) continue;
            if (i == 0) best_analysed = !face.value()->weak;
            faces.push_back(std::move(*face.value()));
        }
        {
            auto db_lock = state.catalog.lock();
            Result<void> stored =
                store_photo_faces(*db_lock, root, media, faces, references, rejections, recogniser);
            ASSERT_TRUE(stored.ok()) << error_text(stored.error());
        }
        if (best_analysed) {
            label_of_media[media] = person_of(photo);
        } else {
            std::printf("left out (%s): %s\n", faces.empty() ? "no face" : "weak or unaligned best face",
                        name.c_str());
            ++left_out;
        }
    }
    ASSERT_TRUE(group_faces(state, AppConfig{root.string()}, handle, CoverHooks{}).ok());

    // The best face of each labelled photo is the first stored for it.
    struct Face {
        std::string person;                 // the label
        std::optional<std::int64_t> group;  // person_id
    };
    std::vector<Face> faces;
    std::set<std::int64_t> seen_media;
    for (const std::string& row : test::sql_rows(db, "SELECT media_id, person_id FROM face ORDER BY id")) {
        const std::size_t bar = row.find('|');
        const std::int64_t media = std::stoll(row.substr(0, bar));
        if (!label_of_media.count(media) || !seen_media.insert(media).second) continue;
        const std::string group = row.substr(bar + 1);
        faces.push_back(
            {label_of_media[media], group.empty() ? std::nullopt : std::optional(std::stoll(group))});
    }
    ASSERT_EQ(faces.size(), label_of_media.size());

    std::map<std::int64_t, std::set<std::string>> people_of_group;
    for (const Face& f : faces)
        if (f.group) people_of_group[*f.group].insert(f.person);
    for (const auto& [group, people] : people_of_group) {
        std::string names;
        for (const std::string& p : people) names += " " + p;
        EXPECT_EQ(people.size(), 1u) << "person " << group << " holds faces of" << names;
    }

    std::size_t same = 0, same_together = 0, together = 0, together_same = 0;
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            const bool one_person = faces[i].person == faces[j].person;
            const bool one_group = faces[i].group && faces[i].group == faces[j].group;
            same += one_person;
            same_together += one_person && one_group;
            together += one_group;
            together_same += one_person && one_group;
        }
    const double recall = same == 0 ? 1.0 : static_cast<double>(same_together) / static_cast<double>(same);
    const double precision =
        together == 0 ? 1.0 : static_cast<double>(together_same) / static_cast<double>(together);
    const std::size_t persons = test::sql_rows(db, "SELECT id FROM face_person").size();
    std::printf(
        "recogniser %.*s: %zu faces judged, %zu photos left out; recall %.3f, precision %.3f, %zu persons\n",
        static_cast<int>(recogniser.name.size()), recogniser.name.data(), faces.size(), left_out, recall,
        precision, persons);
    EXPECT_GE(recall, 0.95);
    EXPECT_GT(same, 0u);

    std::set<std::optional<std::int64_t>> lisa;
    for (const Face& f : faces)
        if (f.person == "lisa") lisa.insert(f.group);
    ASSERT_FALSE(lisa.empty());
    EXPECT_EQ(lisa.size(), 1u) << "lisa's photos are in " << lisa.size() << " persons";
    EXPECT_TRUE(lisa.begin()->has_value()) << "lisa's photos are in no person";
}

}  // namespace
}  // namespace mirelda
