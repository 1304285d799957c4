// Face alignment: the similarity transform (rotation, uniform scale and
// translation, never a reflection) that best maps a face's five landmarks
// onto the fixed 112 × 112 template in the least-squares sense, and the
// bilinear warp of the pre-scaled photo through it.  Pure: no model, no lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "catalog/decode/image.h"

namespace mirelda {

inline constexpr std::uint32_t kAlignedSide = 112;

// The five destination points in the aligned face, in the detector's
// landmark order, and the centre the estimate uses (close to, but not
// exactly, their mean).
inline constexpr std::array<double, 10> kAlignmentTemplate = {38.2946, 51.6963, 73.5318, 51.5014, 56.0252,
                                                              71.7366, 41.5493, 92.3655, 70.7299, 92.2041};
inline constexpr double kTemplateCentreX = 56.0262;
inline constexpr double kTemplateCentreY = 71.9008;

// x ↦ [[a, −b], [b, a]] x + t: a = c cos θ, b = c sin θ for the scale c and
// the rotation θ.
struct SimilarityTransform {
    double a = 1, b = 0;
    double tx = 0, ty = 0;
    double scale() const;  // c
};

// The transform of landmarks given in detector coordinates, each divided by
// `scale` (in 32-bit floats) to reach the pre-scaled photo; none when the
// points collapse (spread below 1e-8), the scale is not finite or below 1e-6,
// or the transform is singular.
std::optional<SimilarityTransform> estimate_alignment(const std::array<float, 10>& landmarks, float scale);

// The 112 × 112 8-bit RGB face: each output pixel (x, y) samples the photo
// (8-bit RGB) bilinearly at the transform's inverse of (x, y); neighbours
// outside the photo contribute nothing, so the face darkens beyond its edge.
DecodedImage warp_aligned_face(const DecodedImage& photo, const SimilarityTransform& transform);

}  // namespace mirelda
