/*
 * Turns a detected face into a unit-length feature vector, a weak flag and a square picture.
 * analyse_face drives the rest: the landmarks give a transform, the photo is warped with it, and
 * the warped face feeds both the model and the sharpness test. Boxes and landmarks arrive in
 * detector coordinates, and dividing by the detection's scale brings them to the pre-scaled photo.
 * A face that cannot be aligned, or has an unexpected number of features, gives an empty optional,
 * not an error.
 */
#include "faces/face_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "faces/face_alignment.h"

namespace mirelda {
namespace {

constexpr std::int64_t kSfaceInputShape[] = {1, 3, kAlignedSide, kAlignedSide};

// Rounded half away from zero and kept within 0..limit; 0 for a value that
// is not a number.
std::uint32_t round_within(float v, std::uint32_t limit) {
    const float r = std::round(v);
    // Both tests also keep the cast below in range: converting a float that the integer type
    // cannot hold is undefined.
    if (!(r > 0.0f)) return 0;
    if (r >= static_cast<float>(limit)) return limit;
    return static_cast<std::uint32_t>(r);
}

// The start of the crop along one side of the photo.
std::uint32_t crop_start(float box_start, float box_length, float side, std::uint32_t photo_length) {
    // Centres the crop on the box: a box at 200 that is 200 long, with a side of 408, starts at
    // 200 + 100 - 204 = 96. A crop that would pass the photo's far end is then moved back, not
    // shortened.
    float start = std::max(box_start + box_length / 2.0f - side / 2.0f, 0.0f);
    if (start + side > static_cast<float>(photo_length)) start = static_cast<float>(photo_length) - side;
    return round_within(start, photo_length);
}

// Copies row by row and checks nothing: the photo must be 8-bit RGB and the rectangle must lie
// inside it.
DecodedImage cut(const DecodedImage& photo, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                 std::uint32_t height) {
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.layout = PixelLayout::Rgb8;
    out.pixels.resize(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src =
            photo.pixels.data() + std::size_t{top + y} * photo.row_bytes() + std::size_t{left} * 3;
        std::memcpy(out.pixels.data() + std::size_t{y} * out.row_bytes(), src, out.row_bytes());
    }
    return out;
}

}  // namespace

float face_sharpness(const DecodedImage& aligned) {
    constexpr std::uint32_t n = kAlignedSide;
    std::vector<float> grey(std::size_t{n} * n);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = aligned.pixels.data() + i * 3;
        grey[i] = 0.299f * static_cast<float>(p[0]) + 0.587f * static_cast<float>(p[1]) +
                  0.114f * static_cast<float>(p[2]);
    }
    // Reads the grey level at column x, row y; the loops below stay one pixel inside the border so
    // that all four neighbours exist.
    auto g = [&](std::uint32_t x, std::uint32_t y) { return grey[std::size_t{y} * n + x]; };
    float sum = 0, sum_sq = 0;
    for (std::uint32_t y = 1; y + 1 < n; ++y) {
        for (std::uint32_t x = 1; x + 1 < n; ++x) {
            const float l = g(x, y - 1) + g(x, y + 1) + g(x - 1, y) + g(x + 1, y) - 4.0f * g(x, y);
            sum += l;
            sum_sq += l * l;
        }
    }
    constexpr float count = static_cast<float>((n - 2) * (n - 2));
    const float mean = sum / count;
    // The mean of the squares less the square of the mean; rounding can take this slightly below
    // zero on a nearly flat face.
    const float variance = sum_sq / count - mean * mean;
    return variance < 0.0f ? 0.0f : variance;
}

// For example, a longer side of 50 at scale 0.5 is 100 pixels in the pre-scaled photo, and 200
// when that photo was reduced from 2560 to 1280 wide.
float face_size_in_photo(const FaceDetection& face, float scale, std::uint32_t original_width,
                         std::uint32_t prescaled_width) {
    return std::max(face.width, face.height) / scale *
           (static_cast<float>(original_width) / static_cast<float>(prescaled_width));
}

// One failing measure is enough; a value exactly at its minimum still passes.
bool is_weak_face(float score, float size_in_photo, float sharpness) {
    return score < kMinStrongScore || size_in_photo < kMinFaceSize || sharpness < kMinSharpness;
}

// In a 1000 × 800 photo at scale 0.5, a 100 × 120 box at (100, 50) becomes 200 × 240 at (200,
// 100), so the side is 240 × 1.7 = 408 and the crop starts at (96, 16).
FaceCrop face_crop(const FaceDetection& face, float scale, std::uint32_t width, std::uint32_t height) {
    const float bx = face.x / scale, by = face.y / scale;
    const float bw = face.width / scale, bh = face.height / scale;
    float side = std::min(static_cast<float>(std::min(width, height)), std::max({bw, bh, 1.0f}) * 1.7f);
    if (!(side >= 1.0f)) side = 1.0f;
    FaceCrop crop;
    crop.left = crop_start(bx, bw, side, width);
    crop.top = crop_start(by, bh, side, height);
    const std::uint32_t wanted = std::max(round_within(side, std::max(width, height)), 1u);
    // Start and side are rounded separately and can together pass the edge by a pixel: in a length
    // of 100, a start of 49.5 and a side of 50.5 round to 50 and 51, so the side is cut to 50.
    crop.side = std::max(std::min({width - crop.left, height - crop.top, wanted}), 1u);
    return crop;
}

Result<std::optional<std::array<float, kEmbeddingValues>>> face_features(const DecodedImage& aligned,
                                                                         ModelSession& sface) {
    // "data": planes of red, green and blue values 0..255.
    constexpr std::size_t plane = std::size_t{kAlignedSide} * kAlignedSide;
    std::vector<float> input(3 * plane);
    // Splits interleaved pixels into planes, red first, unlike the detector's input, which puts
    // blue first.
    for (std::size_t i = 0; i < plane; ++i)
        for (std::size_t c = 0; c < 3; ++c) input[c * plane + i] = aligned.pixels[i * 3 + c];
    Result<RunOutputs> run = sface.run("data", input, kSfaceInputShape);
    if (!run.ok()) return AppError::message("SFace: " + error_text(run.error()));
    const RunOutputs& outputs = run.value();
    const auto named = std::find(outputs.names.begin(), outputs.names.end(), "fc1");
    if (named == outputs.names.end()) return AppError::message("SFace sans sortie.");
    // Names and values are parallel lists, so the position of the name selects the tensor.
    const auto index = static_cast<std::size_t>(named - outputs.names.begin());
    OutputTensor fc1 = TRY(read_output_tensor(sface.runtime(), outputs.values[index].get()));

    float sum = 0;
    for (float v : fc1.values) sum += v * v;
    const float norm = std::sqrt(sum);
    // Dividing by a length near zero would blow the values up, so such a vector is left as it is.
    if (!(norm < 1e-8f))
        for (float& v : fc1.values) v /= norm;
    if (fc1.values.size() != kEmbeddingValues) return std::optional<std::array<float, kEmbeddingValues>>();
    std::array<float, kEmbeddingValues> embedding{};
    std::copy(fc1.values.begin(), fc1.values.end(), embedding.begin());
    return std::optional(embedding);
}

Result<std::optional<AnalysedFace>> analyse_face(const FaceDetection& face, const DetectionResult& detection,
                                                 ModelSession& sface) {
    // Alignment, crop and picture all use this pre-scaled photo; only the size test refers to the
    // full-size one.
    const DecodedImage& photo = detection.prescaled;
    const std::optional<SimilarityTransform> transform = estimate_alignment(face.landmarks, detection.scale);
    if (!transform) return std::optional<AnalysedFace>();
    const DecodedImage aligned = warp_aligned_face(photo, *transform);
    const std::optional<std::array<float, kEmbeddingValues>> features = TRY(face_features(aligned, sface));
    if (!features) return std::optional<AnalysedFace>();

    AnalysedFace out;
    out.embedding = *features;
    out.score = face.score;
    const float size = face_size_in_photo(face, detection.scale, detection.original_width, photo.width);
    out.weak = is_weak_face(face.score, size, face_sharpness(aligned));
    const FaceCrop crop = face_crop(face, detection.scale, photo.width, photo.height);
    out.image = cut(photo, crop.left, crop.top, crop.side, crop.side);
    out.side = crop.side;
    return std::optional(std::move(out));
}

}  // namespace mirelda
