// The embedded detector on real photos of the shared corpus: every candid
// photo of people gets at least one face, no photo without a human face gets
// one.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/decode/decode.h"
#include "face_test_support.h"
#include "faces/face_detection.h"
#include "faces/face_models.h"
#include "support/corpus.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> photos_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The faces the detector finds in the photo, turned upright.
std::vector<FaceDetection> faces_in(const fs::path& photo, ModelSession& yunet) {
    Result<DecodedImage> image = open_photo_upright(photo);
    EXPECT_TRUE(image.ok()) << photo;
    if (!image) return {};
    Result<DetectionResult> r = detect_faces(image.value(), yunet);
    EXPECT_TRUE(r.ok()) << photo << ": " << error_text(r.error());
    return r.ok() ? r.value().faces : std::vector<FaceDetection>{};
}

class RealDetector : public ::testing::Test {
  protected:
    void SetUp() override {
        Result<ModelSession> s = open_model_session(test::test_runtime(), yunet_model_bytes());
        ASSERT_TRUE(s.ok()) << error_text(s.error());
        yunet_.emplace(std::move(s).release_value());
    }
    std::optional<ModelSession> yunet_;
};

TEST_F(RealDetector, FindsAFaceInEveryCandidPhoto) {
    const fs::path dir = test::corpus_root() / "faces" / "candid";
    MIRELDA_SKIP_WITHOUT_CORPUS(dir);
    const std::vector<fs::path> photos = photos_in(dir);
    ASSERT_FALSE(photos.empty());
    for (const fs::path& p : photos) EXPECT_GE(faces_in(p, *yunet_).size(), 1u) << p.filename();
}

TEST_F(RealDetector, FindsNoFaceWhereThereIsNone) {
    const fs::path dir = test::corpus_root() / "faces" / "no_face";
    MIRELDA_SKIP_WITHOUT_CORPUS(dir);
    const std::vector<fs::path> photos = photos_in(dir);
    ASSERT_FALSE(photos.empty());
    for (const fs::path& p : photos) {
        const std::vector<FaceDetection> faces = faces_in(p, *yunet_);
        // The "puppies" of this photo are a sculpture with a human-like face,
        // which the detector finds with a score of about 0.69: it may stay,
        // as long as it is unsure (below 0.8, so stored as weak and never
        // grouped into a person).
        if (p.filename() == "Canon_IXUS_400.jpg") {
            for (const FaceDetection& f : faces) EXPECT_LT(f.score, 0.8f) << p.filename();
            EXPECT_LE(faces.size(), 1u) << p.filename();
        } else {
            EXPECT_EQ(faces.size(), 0u) << p.filename();
        }
    }
}

}  // namespace
}  // namespace mirelda
