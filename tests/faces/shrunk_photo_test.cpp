// A JPEG of four times the pre-scale size or more is decoded shrunk on load
// by the analysis: it must give the faces of its full decode.  Labelled
// faces of the corpus, enlarged four times into large JPEGs as a camera
// would write them, are analysed both ways: the same faces, their boxes
// within a pixel in the pre-scaled photo, and each face still recognised as
// its own person.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "face_test_support.h"
#include "faces/face_analysis.h"
#include "faces/face_detection.h"
#include "faces/face_match.h"
#include "faces/face_models.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

struct Analysed {
    std::vector<FaceDetection> boxes;  // in the pre-scaled photo
    std::vector<Embedding> embeddings;
    std::uint32_t prescaled_width = 0, prescaled_height = 0, original_width = 0;
};

Analysed analyse(DecodedImage photo, ImageSize full, FaceModels& models) {
    Analysed out;
    DetectorBuffers buffers;
    Result<DetectionResult> detection = detect_faces(std::move(photo), full, models.yunet, buffers);
    EXPECT_TRUE(detection.ok()) << error_text(detection.error());
    if (!detection.ok()) return out;
    const DetectionResult& d = detection.value();
    out.prescaled_width = d.prescaled.width;
    out.prescaled_height = d.prescaled.height;
    out.original_width = d.original_width;
    for (const FaceDetection& f : d.faces) {
        FaceDetection box = f;
        box.x /= d.scale, box.y /= d.scale, box.width /= d.scale, box.height /= d.scale;
        out.boxes.push_back(box);
        Result<std::optional<AnalysedFace>> face = analyse_face(f, d, models.sface);
        EXPECT_TRUE(face.ok()) << error_text(face.error());
        out.embeddings.push_back(face.ok() && face.value() ? face.value()->embedding : Embedding{});
    }
    return out;
}

TEST(ShrunkOnLoad, LargePhotosGiveTheFacesOfTheirFullDecode) {
    const fs::path dir = test::corpus_root() / "faces" / "identities";
    MIRELDA_SKIP_WITHOUT_CORPUS(dir);
    Result<FaceModels> models = open_face_models(test::test_runtime());
    ASSERT_TRUE(models.ok()) << error_text(models.error());
    const fs::path work = test::fresh_dir("shrunk");
    // Two people, each neutral and smiling.
    const std::vector<std::string> people = {"002", "024"};
    std::vector<std::string> person_of;
    std::vector<Embedding> full_faces, shrunk_faces;
    for (const std::string& person : people)
        for (const char* mood : {"neutral", "smiling"}) {
            const std::string name = person + "_" + mood + ".jpg";
            SCOPED_TRACE(name);
            const Result<DecodedImage> small = open_photo_upright(dir / name);
            ASSERT_TRUE(small.ok());
            const fs::path large = work / name;
            ASSERT_TRUE(
                write_jpeg(resize_triangle(small.value(), small->width * 4, small->height * 4), large, 92));

            const Result<DecodedImage> whole = open_photo_upright(large);
            Result<PhotoForBox> shrunk = open_photo_upright_within(large, kPrescaleSide, {});
            ASSERT_TRUE(whole.ok() && shrunk.ok());
            ASSERT_LT(shrunk->image.width, whole->width) << "not shrunk on load";
            const Analysed a = analyse(whole.value(), {whole->width, whole->height}, models.value());
            const Analysed b =
                analyse(std::move(shrunk->image), {shrunk->full_width, shrunk->full_height}, models.value());
            EXPECT_EQ(b.prescaled_width, a.prescaled_width);
            EXPECT_EQ(b.prescaled_height, a.prescaled_height);
            EXPECT_EQ(b.original_width, a.original_width);
            ASSERT_EQ(b.boxes.size(), a.boxes.size());
            ASSERT_FALSE(a.boxes.empty());
            for (std::size_t i = 0; i < a.boxes.size(); ++i) {
                EXPECT_NEAR(b.boxes[i].x, a.boxes[i].x, 1.0f);
                EXPECT_NEAR(b.boxes[i].y, a.boxes[i].y, 1.0f);
                EXPECT_NEAR(b.boxes[i].width, a.boxes[i].width, 1.0f);
                EXPECT_NEAR(b.boxes[i].height, a.boxes[i].height, 1.0f);
            }
            full_faces.push_back(a.embeddings.front());
            shrunk_faces.push_back(b.embeddings.front());
            person_of.push_back(person);
        }
    // Each shrunk face matches its full counterpart, and the full face most
    // like it is one of its own person.
    const Recogniser& recogniser = built_in_recogniser();
    for (std::size_t i = 0; i < shrunk_faces.size(); ++i) {
        SCOPED_TRACE(person_of[i]);
        const float own = face_similarity(shrunk_faces[i], full_faces[i]);
        EXPECT_TRUE(faces_match(own, recogniser)) << own;
        std::size_t best = 0;
        for (std::size_t j = 1; j < full_faces.size(); ++j)
            if (face_similarity(shrunk_faces[i], full_faces[j]) >
                face_similarity(shrunk_faces[i], full_faces[best]))
                best = j;
        EXPECT_EQ(person_of[best], person_of[i]);
    }
}

}  // namespace
}  // namespace mirelda
