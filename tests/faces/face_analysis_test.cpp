// Features, quality and the face image of one face candidate: the weak rules
// and the crop as tables, the features through the real runtime on small
// models of SFace's names and shapes.
#include "faces/face_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "catalog/image_fixtures.h"
#include "face_test_support.h"
#include "faces/face_alignment.h"

namespace mirelda {
namespace {

// A candidate whose landmarks are the template moved by (dx, dy), in the
// coordinates of a detector input at `scale`.
FaceDetection template_face(float dx, float dy, float scale = 1.0f) {
    FaceDetection d = test::face_box((dx + 20) * scale, (dy + 30) * scale, 70 * scale, 80 * scale);
    for (std::size_t i = 0; i < 10; ++i)
        d.landmarks[i] = (static_cast<float>(kAlignmentTemplate[i]) + (i % 2 == 0 ? dx : dy)) * scale;
    return d;
}

DetectionResult detection_of(DecodedImage photo, float scale = 1.0f) {
    DetectionResult d;
    d.original_width = photo.width;
    d.prescaled = std::move(photo);
    d.scale = scale;
    return d;
}

TEST(FaceQuality, AUniformGreyFaceHasNoSharpnessAndIsWeak) {
    const DecodedImage grey = test::solid_rgb(112, 112, 128, 128, 128);
    EXPECT_EQ(face_sharpness(grey), 0.0f);
    EXPECT_TRUE(is_weak_face(0.95f, 200.0f, face_sharpness(grey)));
}

TEST(FaceQuality, SharpnessIsTheVarianceOfTheLaplacian) {
    // A checkerboard of 0 and 255: every inner Laplacian is ±4 × 255 in grey
    // levels of 0.299 + 0.587 + 0.114 = 1 (up to rounding), mean 0.
    DecodedImage board = test::solid_rgb(112, 112, 0, 0, 0);
    for (std::uint32_t y = 0; y < 112; ++y)
        for (std::uint32_t x = 0; x < 112; ++x)
            if ((x + y) % 2 == 0)
                for (int c = 0; c < 3; ++c) board.pixels[(y * 112 + x) * 3 + c] = 255;
    EXPECT_NEAR(face_sharpness(board), 1020.0f * 1020.0f, 1020.0f * 1020.0f * 1e-4f);
    // A single step in the middle: a few strong values among zeros.
    DecodedImage step = test::solid_rgb(112, 112, 0, 0, 0);
    for (std::uint32_t y = 0; y < 112; ++y)
        for (std::uint32_t x = 56; x < 112; ++x)
            for (int c = 0; c < 3; ++c) step.pixels[(y * 112 + x) * 3 + c] = 255;
    // 110 rows × two columns of ±255 (grey ≈ 255): mean 0, variance 2 × 110 × 255² / 12,100.
    EXPECT_NEAR(face_sharpness(step), 2.0f * 110 * 255 * 255 / 12100, 1.0f);
}

TEST(FaceQuality, WeakRules) {
    struct Case {
        const char* name;
        float score, size, sharpness;
        bool weak;
    };
    const Case cases[] = {
        {"sure, large, sharp", 0.95f, 200, 500, false}, {"score exactly 0.8", 0.8f, 200, 500, false},
        {"score below 0.8", 0.79f, 200, 500, true},     {"size exactly 40", 0.95f, 40, 500, false},
        {"size below 40", 0.95f, 39.9f, 500, true},     {"sharpness exactly 80", 0.95f, 200, 80, false},
        {"blurred", 0.95f, 200, 79.9f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_weak_face(c.score, c.size, c.sharpness), c.weak);
    }
}

TEST(FaceQuality, SizeIsMeasuredInTheFullSizePhoto) {
    // A face 30 pixels wide in a 4000-pixel-wide photo: 9.6 pixels in the
    // photo pre-scaled to 1280, 4.8 in the detector's input at s = 0.5.
    const FaceDetection small = test::face_box(100, 100, 4.8f, 4.0f);
    EXPECT_NEAR(face_size_in_photo(small, 0.5f, 4000, 1280), 30.0f, 1e-4f);
    EXPECT_TRUE(is_weak_face(0.95f, face_size_in_photo(small, 0.5f, 4000, 1280), 1000));
    // The longer side counts.
    EXPECT_FLOAT_EQ(face_size_in_photo(test::face_box(0, 0, 50, 60), 1.0f, 640, 640), 60.0f);
}

TEST(FaceCrop, ASquareOfOnePointSevenTimesTheBoxMovedInsideThePhoto) {
    struct Case {
        const char* name;
        FaceDetection face;
        float scale;
        std::uint32_t w, h;
        FaceCrop crop;
    };
    const Case cases[] = {
        {"centred", test::face_box(450, 340, 100, 120), 1.0f, 1000, 800, {398, 298, 204}},
        {"detector coordinates at half scale",
         test::face_box(225, 170, 50, 60),
         0.5f,
         1000,
         800,
         {398, 298, 204}},
        {"at the right edge, moved left",
         test::face_box(950, 340, 100, 120),
         1.0f,
         1000,
         800,
         {796, 298, 204}},
        {"at the top-left corner", test::face_box(-30, -40, 100, 120), 1.0f, 1000, 800, {0, 0, 204}},
        {"the photo's shorter side bounds it",
         test::face_box(20, 30, 100, 120),
         1.0f,
         150,
         180,
         {0, 15, 150}},
        {"a tiny box still gives 1.7", test::face_box(10, 10, 0.1f, 0.1f), 1.0f, 100, 100, {9, 9, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaceCrop got = face_crop(c.face, c.scale, c.w, c.h);
        EXPECT_EQ(got.left, c.crop.left);
        EXPECT_EQ(got.top, c.crop.top);
        EXPECT_EQ(got.side, c.crop.side);
        EXPECT_LE(got.left + got.side, c.w);
        EXPECT_LE(got.top + got.side, c.h);
    }
}

// Through the real runtime: the test model's first three features are the
// means of the red, green and blue planes of the aligned face.
TEST(AnalyseFace, FeaturesQualityAndImageOfOneFace) {
    ModelSession sface = test::test_session("sface.onnx");
    const DetectionResult d = detection_of(test::solid_rgb(400, 300, 200, 100, 50), 0.5f);
    Result<std::optional<AnalysedFace>> r = analyse_face(template_face(100, 60, 0.5f), d, sface);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    ASSERT_TRUE(r.value().has_value());
    const AnalysedFace& face = *r.value();
    const float norm = std::sqrt(200.0f * 200 + 100 * 100 + 50 * 50);
    EXPECT_NEAR(face.embedding[0], 200 / norm, 1e-5);
    EXPECT_NEAR(face.embedding[1], 100 / norm, 1e-5);
    EXPECT_NEAR(face.embedding[2], 50 / norm, 1e-5);
    for (std::size_t i = 3; i < face.embedding.size(); ++i) EXPECT_EQ(face.embedding[i], 0.0f);
    EXPECT_EQ(face.score, 0.95f);
    EXPECT_TRUE(face.weak);  // a uniform face is blurred
    // The crop comes from the pre-scaled photo: box 70 × 80 at (120, 90).
    EXPECT_EQ(face.side, 136u);
    EXPECT_EQ(face.image.width, 136u);
    EXPECT_EQ(face.image.height, 136u);
    EXPECT_EQ(face.image.layout, PixelLayout::Rgb8);
    EXPECT_EQ(face.image.pixels[0], 200);
}

TEST(AnalyseFace, ABlackFaceKeepsItsZeroFeatures) {
    ModelSession sface = test::test_session("sface.onnx");
    Result<std::optional<AnalysedFace>> r =
        analyse_face(template_face(0, 0), detection_of(test::solid_rgb(200, 200, 0, 0, 0)), sface);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    ASSERT_TRUE(r.value().has_value());
    for (float v : r.value()->embedding) EXPECT_EQ(v, 0.0f);  // not divided by a length below 1e-8
}

TEST(AnalyseFace, SkippedFaces) {
    const DetectionResult d = detection_of(test::solid_rgb(200, 200, 90, 90, 90));
    // Degenerate landmarks: no run at all (the session could not run anyway).
    ModelSession failing = test::test_session("sface_64px.onnx");
    FaceDetection collapsed = test::face_box(10, 10, 50, 50);
    collapsed.landmarks.fill(30.0f);
    Result<std::optional<AnalysedFace>> degenerate = analyse_face(collapsed, d, failing);
    ASSERT_TRUE(degenerate.ok()) << error_text(degenerate.error());
    EXPECT_FALSE(degenerate.value().has_value());
    // Features of another length than 128.
    ModelSession short_features = test::test_session("sface_127.onnx");
    Result<std::optional<AnalysedFace>> other_length = analyse_face(template_face(0, 0), d, short_features);
    ASSERT_TRUE(other_length.ok()) << error_text(other_length.error());
    EXPECT_FALSE(other_length.value().has_value());
}

TEST(AnalyseFace, ModelFailuresEndThePhotosAnalysis) {
    const DetectionResult d = detection_of(test::solid_rgb(200, 200, 90, 90, 90));
    struct Case {
        const char* model;
        const char* text;  // the whole text, or its beginning when `prefix`
        bool prefix;
    };
    const Case cases[] = {
        {"sface_fc2.onnx", "SFace sans sortie.", false},
        {"sface_int64.onnx", "tenseur: ", true},
        {"sface_64px.onnx", "SFace: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelSession sface = test::test_session(c.model);
        Result<std::optional<AnalysedFace>> r = analyse_face(template_face(0, 0), d, sface);
        ASSERT_FALSE(r.ok());
        const std::string text = error_text(r.error());
        if (c.prefix) {
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            EXPECT_GT(text.size(), std::string(c.text).size()) << "the runtime's text follows";
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
}

}  // namespace
}  // namespace mirelda
