#include "faces/face_alignment.h"

#include <cmath>
#include <limits>

namespace mirelda {
namespace {

constexpr int kPoints = 5;

// ⌊v⌋ as a 32-bit integer, saturating at the type's ends.
std::int32_t floor_to_i32(double v) {
    const double f = std::floor(v);
    if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

}  // namespace

double SimilarityTransform::scale() const {
    return std::sqrt(a * a + b * b);
}

std::optional<SimilarityTransform> estimate_alignment(const std::array<float, 10>& landmarks, float scale) {
    double px[kPoints], py[kPoints];
    double mx = 0, my = 0;
    for (int i = 0; i < kPoints; ++i) {
        px[i] = static_cast<double>(landmarks[2 * static_cast<std::size_t>(i)] / scale);
        py[i] = static_cast<double>(landmarks[2 * static_cast<std::size_t>(i) + 1] / scale);
        mx += px[i];
        my += py[i];
    }
    mx /= kPoints;
    my /= kPoints;

    // σ² of the centred source points, and A = mean of q pᵀ (q: the centred template).
    double sigma2 = 0, a11 = 0, a12 = 0, a21 = 0, a22 = 0;
    for (int i = 0; i < kPoints; ++i) {
        const double x = px[i] - mx, y = py[i] - my;
        const double qx = kAlignmentTemplate[2 * static_cast<std::size_t>(i)] - kTemplateCentreX;
        const double qy = kAlignmentTemplate[2 * static_cast<std::size_t>(i) + 1] - kTemplateCentreY;
        sigma2 += x * x + y * y;
        a11 += qx * x;
        a12 += qx * y;
        a21 += qy * x;
        a22 += qy * y;
    }
    sigma2 /= kPoints;
    a11 /= kPoints;
    a12 /= kPoints;
    a21 /= kPoints;
    a22 /= kPoints;
    if (!(sigma2 >= 1e-8)) return std::nullopt;

    // The least-squares rotation in closed form: the θ that maximises
    // tr(Rᵀ A) = cos θ (a11 + a22) + sin θ (a21 − a12), always a proper
    // rotation, with c = that maximum ÷ σ².  This equals Umeyama's U S Vᵀ
    // whenever det A ≠ 0; for collinear landmarks (det A = 0) Umeyama's sign
    // rule may pick a reflection, which would mirror the face.
    const double cos_part = a11 + a22;
    const double sin_part = a21 - a12;
    const double r = std::hypot(cos_part, sin_part);
    const double c = r / sigma2;
    if (!std::isfinite(c) || c < 1e-6) return std::nullopt;
    SimilarityTransform t;
    t.a = c * (cos_part / r);
    t.b = c * (sin_part / r);
    // |det(c R)| = c²
    if (std::fabs(t.a * t.a + t.b * t.b) < 1e-10) return std::nullopt;
    t.tx = kTemplateCentreX - (t.a * mx - t.b * my);
    t.ty = kTemplateCentreY - (t.b * mx + t.a * my);
    return t;
}

DecodedImage warp_aligned_face(const DecodedImage& photo, const SimilarityTransform& t) {
    DecodedImage out;
    out.width = kAlignedSide;
    out.height = kAlignedSide;
    out.layout = PixelLayout::Rgb8;
    out.pixels.assign(std::size_t{kAlignedSide} * kAlignedSide * 3, 0);
    const double det = t.a * t.a + t.b * t.b;
    const std::int64_t w = photo.width, h = photo.height;
    const std::size_t row_bytes = photo.row_bytes();
    auto pixel = [&](std::int64_t x, std::int64_t y) -> const std::uint8_t* {
        if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
        return photo.pixels.data() + static_cast<std::size_t>(y) * row_bytes +
               static_cast<std::size_t>(x) * 3;
    };
    for (std::uint32_t y = 0; y < kAlignedSide; ++y) {
        for (std::uint32_t x = 0; x < kAlignedSide; ++x) {
            const double dx = static_cast<double>(x) - t.tx, dy = static_cast<double>(y) - t.ty;
            const double sx = (t.a * dx + t.b * dy) / det;
            const double sy = (-t.b * dx + t.a * dy) / det;
            if (!std::isfinite(sx) || !std::isfinite(sy)) continue;  // stays black
            const std::int32_t x0 = floor_to_i32(sx), y0 = floor_to_i32(sy);
            const auto fx = static_cast<float>(sx - x0), fy = static_cast<float>(sy - y0);
            const std::uint8_t* n[4] = {pixel(x0, y0), pixel(std::int64_t{x0} + 1, y0),
                                        pixel(x0, std::int64_t{y0} + 1),
                                        pixel(std::int64_t{x0} + 1, std::int64_t{y0} + 1)};
            const float weight[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            std::uint8_t* dst = out.pixels.data() + (std::size_t{y} * kAlignedSide + x) * 3;
            for (int ch = 0; ch < 3; ++ch) {
                float v = 0;
                for (int i = 0; i < 4; ++i)
                    if (n[i] != nullptr) v += static_cast<float>(n[i][ch]) * weight[i];
                const float r = std::round(v);
                dst[ch] = static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
            }
        }
    }
    return out;
}

}  // namespace mirelda
