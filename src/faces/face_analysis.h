// One face candidate to an analysed face: aligned onto the template, its
// 128 features from the worker's SFace session, judged weak or not (unsure,
// small or blurred), and its square image cut from the pre-scaled photo.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "catalog/decode/image.h"
#include "faces/face_detection.h"
#include "faces/model_session.h"
#include "platform/result.h"

namespace mirelda {

inline constexpr std::size_t kEmbeddingValues = 128;
inline constexpr float kMinStrongScore = 0.8f;
inline constexpr float kMinFaceSize = 40.0f;
inline constexpr float kMinSharpness = 80.0f;

struct AnalysedFace {
    std::array<float, kEmbeddingValues> embedding{};  // length 1
    DecodedImage image;  // 8-bit RGB, side × side, cut from the pre-scaled photo
    std::uint32_t side = 0;
    float score = 0;
    bool weak = false;
};

// The variance of the Laplacian of the grey levels inside the aligned face's
// one-pixel border (0 when it comes out negative).
float face_sharpness(const DecodedImage& aligned);

// The face's size in pixels of the full-size photo: the box's longer side ÷
// scale × w0 ÷ W.
float face_size_in_photo(const FaceDetection& face, float scale, std::uint32_t original_width,
                         std::uint32_t prescaled_width);

bool is_weak_face(float score, float size_in_photo, float sharpness);

// The square around the face in the pre-scaled W × H photo: 1.7 times the
// box's longer side, at most the photo's shorter side, moved inside the photo.
struct FaceCrop {
    std::uint32_t left = 0, top = 0, side = 0;
};
FaceCrop face_crop(const FaceDetection& face, float scale, std::uint32_t width, std::uint32_t height);

// The SFace features of an aligned face, normalised to length 1 (unless
// their length is below 1e-8); none when the model gives other than 128
// values.  "SFace: {}" when the run fails, "SFace sans sortie." without an
// output "fc1", "tenseur: {}" when that output cannot be read.
Result<std::optional<std::array<float, kEmbeddingValues>>> face_features(const DecodedImage& aligned,
                                                                         ModelSession& sface);

// The whole analysis of one candidate of a detection; none when its
// alignment is degenerate or its features are not 128 values long.  Errors
// are those of face_features, and end the analysis of the whole photo.
Result<std::optional<AnalysedFace>> analyse_face(const FaceDetection& face, const DetectionResult& detection,
                                                 ModelSession& sface);

}  // namespace mirelda
