// The recogniser the program embeds and its calibration: the one the build
// chose, with its own two thresholds deciding every match and every merge;
// its model run by the real runtime on faces of the corpus; and, for the
// substitute, the wrapping checked against the model it wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "catalog/decode/decode.h"
#include "face_test_support.h"
#include "faces/face_alignment.h"
#include "faces/face_analysis.h"
#include "faces/face_detection.h"
#include "faces/face_match.h"
#include "faces/face_models.h"
#include "support/corpus.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Which model was embedded is told from its byte count alone: exactly kSfaceModelBytes means
// SFace, any other size is expected to be the substitute. SFace's thresholds are written out as
// numbers, so changing its constants fails here, while the substitute is compared with its own
// constants and can be recalibrated without touching this test.
TEST(BuiltInRecogniser, IsTheOneWhoseModelTheBuildEmbedded) {
    const bool sface = recogniser_model_bytes().size() == kSfaceModelBytes;
    const Recogniser& r = built_in_recogniser();
    EXPECT_EQ(r.name, sface ? kSfaceRecogniser.name : kFrFeatureRecogniser.name);
    EXPECT_EQ(r.match_threshold, sface ? 0.363f : kFrFeatureRecogniser.match_threshold);
    EXPECT_EQ(r.merge_threshold, sface ? 0.28f : kFrFeatureRecogniser.merge_threshold);
    // The catalogue records a recogniser by its name, so two sharing one could not be told apart
    // when a catalogue is opened, and the name check above would prove nothing.
    EXPECT_NE(kSfaceRecogniser.name, kFrFeatureRecogniser.name);
}

// The session called sface holds whichever model was embedded. Both must take "data" and give
// "fc1", since the callers run them through the same code.
TEST(BuiltInRecogniser, OpensWithSfacesInputAndOutput) {
    Result<FaceModels> models = open_face_models(test::test_runtime());
    ASSERT_TRUE(models.ok()) << error_text(models.error());
    EXPECT_EQ(models.value().sface.output_names(), std::vector<std::string>{"fc1"});
    // Flat grey is enough because only names and shapes are checked. The buffer's 37,632 floats
    // must equal the product of the shape, 1 x 3 x 112 x 112.
    std::vector<float> grey(3 * 112 * 112, 128.0f);
    const std::int64_t shape[] = {1, 3, 112, 112};
    Result<RunOutputs> run = models.value().sface.run("data", grey, shape);
    ASSERT_TRUE(run.ok()) << error_text(run.error());
    Result<OutputTensor> fc1 = read_output_tensor(test::test_runtime(), run.value().values[0].get());
    ASSERT_TRUE(fc1.ok()) << error_text(fc1.error());
    EXPECT_EQ(fc1.value().shape, (std::vector<std::int64_t>{1, 128}));
}

// Each recogniser's thresholds decide, the value itself counting as passing.
TEST(Calibration, EachRecogniserIsJudgedByItsOwnValues) {
    struct Case {
        const char* name;
        const Recogniser& recogniser;
        float match, merge;
    };
    const Case cases[] = {{"SFace", kSfaceRecogniser, 0.363f, 0.28f},
                          {"substitute", kFrFeatureRecogniser, kFrFeatureRecogniser.match_threshold,
                           kFrFeatureRecogniser.merge_threshold}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(faces_match(c.match, c.recogniser));
        // nextafter towards zero gives the largest float below the threshold. With the line
        // before, this pins the comparison to "at least": a strict one would fail the first check,
        // a looser one the second.
        EXPECT_FALSE(faces_match(std::nextafter(c.match, 0.0f), c.recogniser));
        EXPECT_TRUE(merge_score_qualifies(c.merge, c.recogniser));
        EXPECT_FALSE(merge_score_qualifies(std::nextafter(c.merge, 0.0f), c.recogniser));
    }
    // The substitute's faces are alike at values where SFace's already match.
    EXPECT_GT(kFrFeatureRecogniser.match_threshold, kSfaceRecogniser.match_threshold);
    // 0.5 lies between the two calibrations: SFace's 0.363 accepts it, the substitute's higher
    // threshold refuses it. Judging one model's faces by the other's values would therefore change
    // who matches.
    EXPECT_FALSE(faces_match(0.5f, kFrFeatureRecogniser));
    EXPECT_TRUE(faces_match(0.5f, kSfaceRecogniser));
}

// By hand: 0.6 x 0.8 + 0.8 x 0.6 = 0.96, and a with itself gives 0.36 + 0.64 = 1. Both vectors
// have length 1, so the dot product is also their cosine.
TEST(Calibration, SimilarityIsTheDotProduct) {
    Embedding a{}, b{};
    a[0] = 0.6f, a[1] = 0.8f;
    b[0] = 0.8f, b[1] = 0.6f;
    EXPECT_FLOAT_EQ(face_similarity(a, b), 0.96f);
    EXPECT_FLOAT_EQ(face_similarity(a, a), 1.0f);
}

class RealRecogniser : public ::testing::Test {
  protected:
    // Runs before each test, so each gets freshly opened sessions. A failed ASSERT here keeps the
    // test body from running, which is why the tests use models_ without checking it.
    void SetUp() override {
        Result<FaceModels> m = open_face_models(test::test_runtime());
        ASSERT_TRUE(m.ok()) << error_text(m.error());
        models_.emplace(std::move(m).release_value());
    }
    // The best face of a corpus photo, analysed as a face worker does.
    AnalysedFace face_of(const fs::path& photo) {
        // ASSERT cannot be used in a function that returns a value, so each EXPECT is followed by
        // its own early return.
        Result<DecodedImage> image = open_photo_upright(photo);
        EXPECT_TRUE(image.ok()) << photo;
        if (!image) return {};
        Result<DetectionResult> detection = detect_faces(image.value(), models_->yunet);
        EXPECT_TRUE(detection.ok() && !detection.value().faces.empty()) << photo;
        if (!detection.ok() || detection.value().faces.empty()) return {};
        Result<std::optional<AnalysedFace>> face =
            analyse_face(detection.value().faces.front(), detection.value(), models_->sface);
        EXPECT_TRUE(face.ok() && face.value().has_value()) << photo;
        if (!face.ok() || !face.value()) return {};
        return std::move(*face.value());
    }
    std::optional<FaceModels> models_;
};

// 128 values of length 1; two photos of one person match, photos of two
// people do not, with the built-in recogniser's own threshold.
TEST_F(RealRecogniser, FacesOfTheCorpusGiveEmbeddingsThatTellPeopleApart) {
    const fs::path dir = test::corpus_root() / "faces" / "identities";
    MIRELDA_SKIP_WITHOUT_CORPUS(dir);
    const AnalysedFace neutral = face_of(dir / "002_neutral.jpg");
    const AnalysedFace smiling = face_of(dir / "002_smiling.jpg");
    const AnalysedFace other = face_of(dir / "003_neutral.jpg");
    for (const AnalysedFace* f : {&neutral, &smiling, &other}) {
        float sum = 0;
        for (float v : f->embedding) sum += v * v;
        EXPECT_NEAR(std::sqrt(sum), 1.0f, 1e-5f);
        // Length 1 alone would also hold for a vector with a single non-zero value, so most of the
        // 128 must carry something.
        EXPECT_GT(std::count_if(f->embedding.begin(), f->embedding.end(), [](float v) { return v != 0.0f; }),
                  100);
    }
    const Recogniser& r = built_in_recogniser();
    EXPECT_TRUE(faces_match(face_similarity(neutral.embedding, smiling.embedding), r))
        << face_similarity(neutral.embedding, smiling.embedding);
    EXPECT_FALSE(faces_match(face_similarity(neutral.embedding, other.embedding), r))
        << face_similarity(neutral.embedding, other.embedding);
}

// The substitute is the model it wraps, given its own scaling, with its 512
// features summed four by four: run both on one aligned corpus face.
TEST_F(RealRecogniser, TheSubstituteSumsTheWrappedModelsFeaturesFourByFour) {
    // With SFace embedded, models_->sface is not a wrapper around the inner model and the
    // comparison would mean nothing.
    if (built_in_recogniser().name != kFrFeatureRecogniser.name) GTEST_SKIP() << "this build embeds SFace";
    const fs::path inner_file =
        fs::path(MIRELDA_SOURCE_DIR) / ".deps" / "faceplugin-face-recognition-js-0.0.1" / "fr_feature.onnx";
    if (!fs::exists(inner_file)) GTEST_SKIP() << inner_file << " is absent (scripts/recogniser.sh makes it)";
    const fs::path photo = test::corpus_root() / "faces" / "identities" / "002_neutral.jpg";
    MIRELDA_SKIP_WITHOUT_CORPUS(photo.parent_path());

    // The steps up to the aligned face are done by hand because face_of returns only the analysed
    // result, while both models here need the same aligned pixels.
    Result<DecodedImage> image = open_photo_upright(photo);
    ASSERT_TRUE(image.ok());
    Result<DetectionResult> detection = detect_faces(image.value(), models_->yunet);
    ASSERT_TRUE(detection.ok() && !detection.value().faces.empty());
    const std::optional<SimilarityTransform> transform =
        estimate_alignment(detection.value().faces.front().landmarks, detection.value().scale);
    ASSERT_TRUE(transform.has_value());
    const DecodedImage aligned = warp_aligned_face(detection.value().prescaled, *transform);

    constexpr std::size_t plane = 112 * 112;
    std::vector<float> raw(3 * plane), scaled(3 * plane);
    for (std::size_t i = 0; i < plane; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            // Turns interleaved pixels into one plane per channel, keeping the channel order.
            // Pixel 5, channel 2 is read at 5 x 3 + 2 = 17 and written at 2 x 12544 + 5 = 25093.
            raw[c * plane + i] = aligned.pixels[i * 3 + c];
            // Maps 0 to about -0.99 and 255 to 1. The wrapped model gets the raw values, so the
            // results agree only if it does this scaling itself.
            scaled[c * plane + i] = (raw[c * plane + i] - 127.0f) / 128.0f;
        }
    const std::int64_t shape[] = {1, 3, 112, 112};
    Result<RunOutputs> wrapped_run = models_->sface.run("data", raw, shape);
    ASSERT_TRUE(wrapped_run.ok()) << error_text(wrapped_run.error());
    const OutputTensor fc1 =
        read_output_tensor(test::test_runtime(), wrapped_run.value().values[0].get()).value();

    Result<ModelSession> inner = open_model_session(test::test_runtime(), test::file_bytes(inner_file));
    ASSERT_TRUE(inner.ok()) << error_text(inner.error());
    Result<RunOutputs> inner_run = inner.value().run("input", scaled, shape);
    ASSERT_TRUE(inner_run.ok()) << error_text(inner_run.error());
    const OutputTensor features =
        read_output_tensor(test::test_runtime(), inner_run.value().values[0].get()).value();

    // Checked before the loop, whose last read is feature 4 x 127 + 3 = 511.
    ASSERT_EQ(features.values.size(), 512u);
    ASSERT_EQ(fc1.values.size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) {
        const float sum = features.values[4 * i] + features.values[4 * i + 1] + features.values[4 * i + 2] +
                          features.values[4 * i + 3];
        // fc1[1], for instance, must be the sum of features 4 to 7. The tolerance is relative for
        // sums above 1 and absolute below: 0.002 for a sum of 20, 0.0001 for one of 0.1.
        EXPECT_NEAR(fc1.values[i], sum, 1e-4f * std::max(1.0f, std::abs(sum))) << i;
    }
}

}  // namespace
}  // namespace mirelda
