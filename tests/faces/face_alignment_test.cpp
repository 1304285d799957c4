// Face alignment: the similarity estimate on landmarks equal to the template,
// moved, turned and scaled, collapsed, mirrored and collinear, and the warp.
#include "faces/face_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "catalog/image_fixtures.h"

namespace mirelda {
namespace {

std::array<float, 10> template_points(float scale = 1.0f) {
    std::array<float, 10> out{};
    for (std::size_t i = 0; i < 10; ++i) out[i] = static_cast<float>(kAlignmentTemplate[i]) * scale;
    return out;
}

// The template turned by `angle` about (50, 60), scaled by `scale`, moved by (dx, dy).
std::array<float, 10> moved_template(double angle, double scale, double dx, double dy) {
    std::array<float, 10> out{};
    for (std::size_t i = 0; i < 5; ++i) {
        const double x = kAlignmentTemplate[2 * i] - 50, y = kAlignmentTemplate[2 * i + 1] - 60;
        out[2 * i] = static_cast<float>(50 + scale * (std::cos(angle) * x - std::sin(angle) * y) + dx);
        out[2 * i + 1] = static_cast<float>(60 + scale * (std::sin(angle) * x + std::cos(angle) * y) + dy);
    }
    return out;
}

// Σ |q − c R(θ) p|² over the centred points, with the best c ≥ 0 for that θ.
double residual(const std::array<float, 10>& landmarks, double theta) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        mx += landmarks[2 * i] / 5.0;
        my += landmarks[2 * i + 1] / 5.0;
    }
    double px[5], py[5], qx[5], qy[5], dot = 0, norm = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        px[i] = landmarks[2 * i] - mx;
        py[i] = landmarks[2 * i + 1] - my;
        qx[i] = kAlignmentTemplate[2 * i] - kTemplateCentreX;
        qy[i] = kAlignmentTemplate[2 * i + 1] - kTemplateCentreY;
        const double rx = std::cos(theta) * px[i] - std::sin(theta) * py[i];
        const double ry = std::sin(theta) * px[i] + std::cos(theta) * py[i];
        dot += qx[i] * rx + qy[i] * ry;
        norm += px[i] * px[i] + py[i] * py[i];
    }
    const double c = std::max(dot / norm, 0.0);
    double e = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const double rx = std::cos(theta) * px[i] - std::sin(theta) * py[i];
        const double ry = std::sin(theta) * px[i] + std::cos(theta) * py[i];
        e += std::pow(qx[i] - c * rx, 2) + std::pow(qy[i] - c * ry, 2);
    }
    return e;
}

DecodedImage noise_photo(std::uint32_t w, std::uint32_t h) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{w} * h * 3);
    std::uint32_t x = 12345;
    for (std::uint8_t& p : img.pixels) {
        x = x * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(x >> 24);
    }
    return img;
}

TEST(EstimateAlignment, TheTemplateItselfGivesTheIdentityAndTheCentresOffset) {
    for (float s : {1.0f, 0.25f}) {
        SCOPED_TRACE(s);
        const std::optional<SimilarityTransform> t = estimate_alignment(template_points(s), s);
        ASSERT_TRUE(t.has_value());
        // Landmarks are 32-bit floats: the template's points as floats are
        // up to 4e-6 away from the table's.
        EXPECT_NEAR(t->a, 1.0, 1e-7);
        EXPECT_NEAR(t->b, 0.0, 1e-7);
        EXPECT_NEAR(t->tx, 0.00004, 5e-6);
        EXPECT_NEAR(t->ty, 0.00002, 5e-6);
    }
}

// The aligned face is then the photo's top-left 112 × 112 area, sampled at
// that tiny offset, which rounds away.
TEST(WarpAlignedFace, TheTemplateGivesThePhotosTopLeftArea) {
    const DecodedImage photo = noise_photo(300, 200);
    const std::optional<SimilarityTransform> t = estimate_alignment(template_points(), 1.0f);
    ASSERT_TRUE(t.has_value());
    const DecodedImage aligned = warp_aligned_face(photo, *t);
    ASSERT_EQ(aligned.width, 112u);
    ASSERT_EQ(aligned.height, 112u);
    for (std::uint32_t y = 0; y < 112; ++y)
        for (std::uint32_t x = 0; x < 112; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(aligned.pixels[(y * 112 + x) * 3 + c], photo.pixels[(y * 300 + x) * 3 + c])
                    << x << "," << y;
}

TEST(EstimateAlignment, UndoesATurnAScaleAndAMove) {
    const double angle = 30 * std::numbers::pi / 180;
    const std::array<float, 10> landmarks = moved_template(angle, 2.0, 300, -20);
    const std::optional<SimilarityTransform> t = estimate_alignment(landmarks, 1.0f);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(t->scale(), 0.5, 1e-6);
    EXPECT_NEAR(std::atan2(t->b, t->a), -angle, 1e-6);
    for (std::size_t i = 0; i < 5; ++i) {
        const double x = landmarks[2 * i], y = landmarks[2 * i + 1];
        EXPECT_NEAR(t->a * x - t->b * y + t->tx, kAlignmentTemplate[2 * i], 1e-3);
        EXPECT_NEAR(t->b * x + t->a * y + t->ty, kAlignmentTemplate[2 * i + 1], 1e-3);
    }
}

TEST(EstimateAlignment, DegenerateLandmarksAreSkipped) {
    std::array<float, 10> same{};
    same.fill(42.0f);
    EXPECT_FALSE(estimate_alignment(same, 1.0f).has_value());  // σ² = 0
    std::array<float, 10> nan = template_points();
    nan[3] = std::nanf("");
    EXPECT_FALSE(estimate_alignment(nan, 1.0f).has_value());
    // Spread so wide that the scale collapses below 1e-6.
    EXPECT_FALSE(estimate_alignment(moved_template(0, 1e8, 0, 0), 1.0f).has_value());
    // A scale of 0 puts the points at infinity.
    EXPECT_FALSE(estimate_alignment(template_points(), 0.0f).has_value());
}

// Mirrored and collinear landmarks, and arbitrary ones: the estimate is the
// best proper rotation (with its best scale) in the least-squares sense,
// never a reflection.  For collinear points a reflection would fit as well,
// and the sign rule on det A alone could pick it.
TEST(EstimateAlignment, AlwaysTheBestProperRotation) {
    std::array<float, 10> mirrored = template_points();
    for (std::size_t i = 0; i < 10; i += 2) mirrored[i] = 200.0f - mirrored[i];
    const std::array<float, 10> collinear = {10, 10, 30, 30, 50, 50, 20, 20, 70, 70};
    const std::array<float, 10> vertical = {100, 10, 100, 80, 100, 40, 100, 90, 100, 20};
    const std::array<float, 10> scattered = {412, 233, 498, 240, 451, 301, 420, 350, 480, 357};
    struct Case {
        const char* name;
        std::array<float, 10> landmarks;
    };
    for (const Case& c : {Case{"mirrored", mirrored}, Case{"collinear", collinear},
                          Case{"vertical", vertical}, Case{"scattered", scattered}}) {
        SCOPED_TRACE(c.name);
        const std::optional<SimilarityTransform> t = estimate_alignment(c.landmarks, 1.0f);
        ASSERT_TRUE(t.has_value());
        const double theta = std::atan2(t->b, t->a);
        double best = residual(c.landmarks, 0);
        for (int k = 1; k < 200000; ++k)
            best = std::min(best, residual(c.landmarks, 2 * std::numbers::pi * k / 200000));
        EXPECT_LE(residual(c.landmarks, theta), best + 1e-6);
    }
    // Collinear points along the diagonal: the best rotation turns the line
    // onto the template's main direction, and the face stays upright
    // (det of the linear part a² + b² > 0 is the form itself).
    const std::optional<SimilarityTransform> t = estimate_alignment(collinear, 1.0f);
    ASSERT_TRUE(t.has_value());
    EXPECT_GT(t->scale(), 0.0);
}

// Each aligned pixel shows the photo at the point the transform maps there:
// coloured marks land where the transform sends them, so the face is turned
// the way the estimate says and never mirrored.
TEST(WarpAlignedFace, MarksLandWhereTheTransformSendsThem) {
    DecodedImage photo = test::solid_rgb(400, 400, 0, 0, 0);
    struct Mark {
        int x, y, channel;
    };
    const Mark marks[] = {{150, 150, 0}, {250, 160, 1}, {190, 260, 2}};
    for (const Mark& m : marks)
        for (int y = m.y - 6; y <= m.y + 6; ++y)
            for (int x = m.x - 6; x <= m.x + 6; ++x) photo.pixels[(y * 400 + x) * 3 + m.channel] = 255;
    const std::optional<SimilarityTransform> t =
        estimate_alignment(moved_template(35 * std::numbers::pi / 180, 2.5, 100, 90), 1.0f);
    ASSERT_TRUE(t.has_value());
    const DecodedImage aligned = warp_aligned_face(photo, *t);
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.channel);
        const double ax = t->a * m.x - t->b * m.y + t->tx, ay = t->b * m.x + t->a * m.y + t->ty;
        ASSERT_GE(ax, 0);
        ASSERT_LT(ax, 112);
        ASSERT_GE(ay, 0);
        ASSERT_LT(ay, 112);
        const std::uint8_t* p = aligned.pixels.data() + (std::lround(ay) * 112 + std::lround(ax)) * 3;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[c], c == m.channel ? 255 : 0);
    }
}

TEST(WarpAlignedFace, OutsideThePhotoIsBlackAndTheEdgeDarkens) {
    const DecodedImage white = test::solid_rgb(100, 100, 255, 255, 255);
    // The face 60.5 pixels up and left of the photo's corner.
    const std::optional<SimilarityTransform> t = estimate_alignment(moved_template(0, 1, -60.5, -60.5), 1.0f);
    ASSERT_TRUE(t.has_value());
    const DecodedImage aligned = warp_aligned_face(white, *t);
    auto px = [&](std::uint32_t x, std::uint32_t y) { return aligned.pixels[(y * 112 + x) * 3]; };
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(59, 100), 0);
    EXPECT_GT(px(60, 100), 0);
    EXPECT_LT(px(60, 100), 255);
    EXPECT_EQ(px(61, 100), 255);
    EXPECT_EQ(px(111, 111), 255);
}

}  // namespace
}  // namespace mirelda
