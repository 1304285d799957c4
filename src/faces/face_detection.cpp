/*
 * Finds faces by shaping a photo into the model's fixed input, running the session and decoding
 * its grids of anchors into boxes. The detect_faces overloads all go through
 * prepare_detector_input and then run_detector, which hands the outputs to decode_yunet and that
 * in turn to suppress_overlaps. Pixel and tensor buffers travel by move: a step takes one out of
 * DetectorBuffers, uses it and puts it back with keep, so one DetectorBuffers must not serve two
 * detections at once. Faces stay in detector coordinates, and the result carries the scale that
 * leads back to the pre-scaled photo.
 */
#include "faces/face_detection.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace mirelda {
namespace {

constexpr std::int64_t kDetectorInputShape[] = {1, 3, kDetectorSide, kDetectorSide};
// Input pixels per grid cell: the grids are 80, 40 and 20 cells wide, and the stride is also the
// suffix of the output names.
constexpr int kStrides[] = {8, 16, 32};

// The floor of 1 keeps very narrow photos from vanishing: 10000 × 2 scaled by 0.128 would
// otherwise get a height of 0.
std::uint32_t rounded_side(float v) {
    const float r = std::round(v);  // halves away from zero
    return r < 1.0f ? 1u : static_cast<std::uint32_t>(r);
}

std::string shape_text(const std::vector<std::int64_t>& shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

AppError shape_error(const char* what, const OutputTensor& output) {
    return AppError::message(fmt::format("{} {}", what, shape_text(output.shape)));
}

// a × b, or none when it does not fit (or a factor is negative).
std::optional<std::int64_t> product(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// False without a bound, so a cell count that overflowed in product rejects the anchor. The sign
// is tested before the cast, which would turn a negative bound into a huge one.
bool below(std::size_t value, std::optional<std::int64_t> bound) {
    return bound && *bound >= 0 && static_cast<std::uint64_t>(value) < static_cast<std::uint64_t>(*bound);
}

// The ordering key of a float in the total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
std::int32_t total_order_key(float f) {
    std::int32_t i = 0;
    std::memcpy(&i, &f, sizeof i);
    // For a negative float the shift yields 0x7fffffff, which flips all bits but the sign, because
    // larger magnitudes must sort lower: -1 becomes 0xC07FFFFF and -2 becomes 0xBFFFFFFF, the
    // smaller signed integer. Positive floats keep their bits.
    return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

// The pointer refers into the vector passed in, so it must not outlive that vector; the first
// match wins.
const OutputTensor* find_output(const std::vector<OutputTensor>& outputs, const std::string& name) {
    for (const OutputTensor& o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

Result<const OutputTensor*> required_output(const std::vector<OutputTensor>& outputs,
                                            const std::string& name) {
    const OutputTensor* found = find_output(outputs, name);
    if (found == nullptr) return AppError::message(fmt::format("sortie YuNet absente : {}", name));
    return found;
}

// A negative side counts as zero, so that two negative sides cannot multiply into a positive area.
float area(const FaceDetection& d) {
    return std::max(d.width, 0.0f) * std::max(d.height, 0.0f);
}

// The black canvas with the fitted photo (8-bit RGB, at most 640 × 640) in its
// top-left corner, as planes of blue, green and red values 0..255.  The
// tensor may hold an earlier photo's input: every value is written, the
// canvas around the photo with zeros.  The pointers do not alias, so that the
// loop over a row stays tight.
void fill_detector_tensor(const DecodedImage& fitted, std::vector<float>& tensor) {
    reuse_buffer(tensor, kDetectorTensorValues);
    const std::size_t plane = std::size_t{kDetectorSide} * kDetectorSide;
    const std::uint32_t width = std::min(fitted.width, kDetectorSide);
    const std::uint32_t height = std::min(fitted.height, kDetectorSide);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* __restrict row = fitted.pixels.data() + std::size_t{y} * fitted.row_bytes();
        // The planes follow one another: pixel x = 3, y = 2 goes to index 1283 for blue, 410883
        // for green and 820483 for red.
        float* __restrict blue = tensor.data() + std::size_t{y} * kDetectorSide;
        float* __restrict green = blue + plane;
        float* __restrict red = green + plane;
        for (std::uint32_t x = 0; x < width; ++x) {
            red[x] = row[3 * std::size_t{x}];
            green[x] = row[3 * std::size_t{x} + 1];
            blue[x] = row[3 * std::size_t{x} + 2];
        }
        // Clears the canvas to the right of the photo in this row; the loop after the rows clears
        // what lies below it.
        for (float* channel : {blue, green, red}) std::fill(channel + width, channel + kDetectorSide, 0.0f);
    }
    for (std::size_t c = 0; c < 3; ++c) {
        float* rows_below = tensor.data() + c * plane + std::size_t{height} * kDetectorSide;
        std::fill(rows_below, tensor.data() + (c + 1) * plane, 0.0f);
    }
}

}  // namespace

// A 4000 × 3000 photo gets k = 0.32 and becomes 1280 × 960.
ImageSize prescaled_size(std::uint32_t w0, std::uint32_t h0) {
    const std::uint32_t longer = std::max(w0, h0);
    if (longer <= kPrescaleSide) return {w0, h0};
    const float k = static_cast<float>(kPrescaleSide) / static_cast<float>(longer);
    return {rounded_side(k * static_cast<float>(w0)), rounded_side(k * static_cast<float>(h0))};
}

// A 1280 × 960 photo gets s = 0.5 and becomes 640 × 480; a 300 × 200 one keeps its size because s
// is capped at 1.
ImageSize detector_size(std::uint32_t width, std::uint32_t height) {
    const float side = static_cast<float>(kDetectorSide);
    const float s = std::min({side / static_cast<float>(width), side / static_cast<float>(height), 1.0f});
    return {rounded_side(static_cast<float>(width) * s), rounded_side(static_cast<float>(height) * s)};
}

namespace {

// The pre-scaled photo: resized to the prescaled_size of its full picture and
// made 8-bit RGB, or none when the photo is that already.
std::optional<DecodedImage> prescaled_rgb8(const DecodedImage& photo, ImageSize full,
                                           DetectorBuffers& buffers) {
    // The target comes from the full picture but is compared with the size actually decoded, so a
    // 4000 × 3000 picture decoded at 2000 × 1500 still ends at 1280 × 960.
    const ImageSize pre = prescaled_size(full.width, full.height);
    if (pre.width != photo.width || pre.height != photo.height) {
        DecodedImage scaled = resize_triangle(photo, pre.width, pre.height, std::move(buffers.prescaled));
        if (scaled.layout == PixelLayout::Rgb8) return scaled;
        // Converting after the resize touches only the pixels that remain.
        return to_rgb8(scaled);
    }
    if (photo.layout != PixelLayout::Rgb8) return to_rgb8(photo);
    return std::nullopt;
}

// Steps 2 to 6 of the preparation, from the pre-scaled photo.
DetectorInput input_from_prescaled(DecodedImage prescaled, DetectorBuffers& buffers) {
    DetectorInput in;
    in.prescaled = std::move(prescaled);
    // Refers to the member, since the parameter has been moved from.
    const DecodedImage& rgb = in.prescaled;
    in.resized = detector_size(rgb.width, rgb.height);
    // Taken from the rounded width and used for both axes. The height can differ slightly: 1280 ×
    // 853 fits as 640 × 427, while the scale is exactly 0.5.
    in.scale = static_cast<float>(in.resized.width) / static_cast<float>(rgb.width);

    // A resize to the same size would give the same pixels: the triangle's
    // support then covers one input pixel only.
    in.tensor = std::move(buffers.tensor);
    if (in.resized.width == rgb.width && in.resized.height == rgb.height) {
        fill_detector_tensor(rgb, in.tensor);
    } else {
        DecodedImage fitted =
            resize_triangle(rgb, in.resized.width, in.resized.height, std::move(buffers.fitted));
        fill_detector_tensor(fitted, in.tensor);
        DetectorBuffers::keep(buffers.fitted, std::move(fitted.pixels));
    }
    return in;
}

Result<DetectionResult> run_detector(DetectorInput in, std::uint32_t original_width, ModelSession& yunet,
                                     DetectorBuffers& buffers) {
    DetectionResult result;
    result.original_width = original_width;
    result.scale = in.scale;
    // Also true when the scale is not a number. The photo is still handed on, with an empty list
    // of faces.
    if (!(in.scale > 0.0f)) {
        result.prescaled = std::move(in.prescaled);
        return result;
    }
    Result<RunOutputs> run = yunet.run("input", in.tensor, kDetectorInputShape);
    // Given back before the run's result is checked, so that a failed run keeps the buffer for the
    // next photo too.
    DetectorBuffers::keep(buffers.tensor, std::move(in.tensor));
    if (!run.ok()) return AppError::message(fmt::format("YuNet: {}", error_text(run.error())));
    const std::vector<OutputTensor> outputs = TRY(read_output_tensors(yunet.runtime(), run.value()));
    result.faces = TRY(decode_yunet(outputs));
    result.prescaled = std::move(in.prescaled);
    return result;
}

}  // namespace

// The pre-scale comes first, so that a very large photo costs one resize.
DetectorInput prepare_detector_input(const DecodedImage& photo) {
    // These buffers start empty and live for this call only, so nothing is reused between photos.
    DetectorBuffers buffers;
    std::optional<DecodedImage> pre = prescaled_rgb8(photo, {photo.width, photo.height}, buffers);
    if (pre) return input_from_prescaled(std::move(*pre), buffers);
    // The caller keeps its photo, so this path copies it.
    return input_from_prescaled(photo, buffers);
}

DetectorInput prepare_detector_input(DecodedImage&& photo) {
    DetectorBuffers buffers;
    const ImageSize full{photo.width, photo.height};
    return prepare_detector_input(std::move(photo), full, buffers);
}

DetectorInput prepare_detector_input(DecodedImage&& photo, ImageSize full, DetectorBuffers& buffers) {
    std::optional<DecodedImage> pre = prescaled_rgb8(photo, full, buffers);
    if (pre) {
        // The pre-scaled picture has its own pixels by now, so the source's buffer can go back.
        DetectorBuffers::keep(buffers.photo, std::move(photo.pixels));
        return input_from_prescaled(std::move(*pre), buffers);
    }
    // The photo becomes the pre-scaled one: the buffer kept for that serves
    // the next photo's decode instead.
    DetectorBuffers::keep(buffers.photo, std::move(buffers.prescaled));
    return input_from_prescaled(std::move(photo), buffers);
}

Result<DetectionResult> detect_faces(const DecodedImage& photo, ModelSession& yunet) {
    DetectorBuffers buffers;
    return run_detector(prepare_detector_input(photo), photo.width, yunet, buffers);
}

Result<DetectionResult> detect_faces(DecodedImage&& photo, ModelSession& yunet) {
    DetectorBuffers buffers;
    // Noted before the photo is handed over, because its contents may be moved away.
    const ImageSize full{photo.width, photo.height};
    return detect_faces(std::move(photo), full, yunet, buffers);
}

Result<DetectionResult> detect_faces(DecodedImage&& photo, ImageSize full, ModelSession& yunet,
                                     DetectorBuffers& buffers) {
    // The width comes from full, not from the photo: the photo may have been decoded smaller, and
    // it is given away in the same call.
    return run_detector(prepare_detector_input(std::move(photo), full, buffers), full.width, yunet, buffers);
}

// The layout is recognised by where the channel count stands in the shape; with four dimensions,
// channels first wins if both places match. For anchor 85 and channel 2 of 4 on an 80 × 80 grid,
// the index is 85 + 6400 × 2 = 12885 with channels first and 85 × 4 + 2 = 342 with channels last.
Result<float> yunet_value(const OutputTensor& output, std::size_t anchor, std::size_t channel,
                          std::size_t channels) {
    const std::vector<std::int64_t>& dims = output.shape;
    const auto c = static_cast<std::int64_t>(channels);
    std::size_t index = 0;
    if (dims.size() == 4) {
        if (dims[1] == c) {  // [1, C, H, W]
            const std::optional<std::int64_t> cells = product(dims[2], dims[3]);
            if (channel >= channels || !below(anchor, cells))
                return shape_error("index YuNet hors NCHW", output);
            index = anchor + static_cast<std::size_t>(*cells) * channel;
        } else if (dims[3] == c) {  // [1, H, W, C]
            if (channel >= channels || !below(anchor, product(dims[1], dims[2])))
                return shape_error("index YuNet hors NHWC", output);
            index = anchor * channels + channel;
        } else {
            return shape_error("forme YuNet inattendue", output);
        }
    } else if (dims.size() == 3 && dims[2] == c) {  // [1, N, C]
        if (channel >= channels || !below(anchor, dims[1]))
            return shape_error("index YuNet hors ancre", output);
        index = anchor * channels + channel;
    } else {
        return shape_error("forme YuNet inattendue", output);
    }
    // The checks above trust the shape alone; this one catches a tensor that holds fewer values
    // than its shape promises.
    if (index >= output.values.size()) return shape_error("lecture YuNet hors tenseur", output);
    return output.values[index];
}

Result<std::vector<FaceDetection>> decode_yunet(const std::vector<OutputTensor>& outputs) {
    std::vector<FaceDetection> candidates;
    for (int stride : kStrides) {
        const OutputTensor* cls = TRY(required_output(outputs, fmt::format("cls_{}", stride)));
        const OutputTensor* obj = TRY(required_output(outputs, fmt::format("obj_{}", stride)));
        const OutputTensor* bbox = TRY(required_output(outputs, fmt::format("bbox_{}", stride)));
        const OutputTensor* kps = TRY(required_output(outputs, fmt::format("kps_{}", stride)));
        const std::size_t n = kDetectorSide / static_cast<std::uint32_t>(stride);
        const auto t = static_cast<float>(stride);
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t col = 0; col < n; ++col) {
                // Anchors run row by row: at stride 8, row 1 and column 5 give anchor 85.
                const std::size_t a = r * n + col;
                const float cls_v = std::clamp(TRY(yunet_value(*cls, a, 0, 1)), 0.0f, 1.0f);
                const float obj_v = std::clamp(TRY(yunet_value(*obj, a, 0, 1)), 0.0f, 1.0f);
                // The geometric mean of the two confidences: 0.9 and 0.5 give about 0.67 and pass,
                // 0.9 and 0.3 give about 0.52 and are skipped. Clamping first keeps the product
                // from being negative under the root.
                const float score = std::sqrt(cls_v * obj_v);
                // Written so that a score that is not a number is skipped too.
                if (!(score >= kMinDetectionScore)) continue;
                float b[4];
                for (std::size_t i = 0; i < 4; ++i) b[i] = TRY(yunet_value(*bbox, a, i, 4));
                float k[10];
                for (std::size_t j = 0; j < 10; ++j) k[j] = TRY(yunet_value(*kps, a, j, 10));
                FaceDetection d;
                const auto cf = static_cast<float>(col);
                const auto rf = static_cast<float>(r);
                // Sizes are logarithms in units of the stride, and positions are centre offsets
                // from the cell. At stride 16 and column 10, b[0] = 0.5 and b[2] = 0 give a width
                // of 16, a centre at 168 and a left edge at 160.
                d.width = std::exp(b[2]) * t;
                d.height = std::exp(b[3]) * t;
                d.x = (b[0] + cf) * t - d.width / 2.0f;
                d.y = (b[1] + rf) * t - d.height / 2.0f;
                // Landmarks are offset from the same cell but have no size term: 0.25 at column 10
                // and stride 16 lies at 164.
                for (std::size_t i = 0; i < 5; ++i) {
                    d.landmarks[2 * i] = (k[2 * i] + cf) * t;
                    d.landmarks[2 * i + 1] = (k[2 * i + 1] + rf) * t;
                }
                d.score = score;
                candidates.push_back(d);
            }
        }
    }
    // Stable, so that equal scores keep their order of stride, row and column and the same outputs
    // give the same faces.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FaceDetection& a, const FaceDetection& b) {
                         return total_order_key(a.score) > total_order_key(b.score);
                     });
    return suppress_overlaps(candidates);
}

// Two 10 × 10 boxes shifted by 5 along one axis share 50 of 150, about 0.33, which is over
// kMaxOverlap; shifted by 6 they share 40 of 160, or 0.25, and both can stay.
float box_overlap(const FaceDetection& a, const FaceDetection& b) {
    const float ix = std::max(std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x), 0.0f);
    const float iy = std::max(std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y), 0.0f);
    const float inter = ix * iy;
    const float uni = area(a) + area(b) - inter;
    // Keeps two empty boxes from dividing zero by zero, and catches a union that is not a number.
    if (!(uni > 0.0f)) return 0.0f;
    return inter / uni;
}

std::vector<FaceDetection> suppress_overlaps(const std::vector<FaceDetection>& sorted) {
    std::vector<FaceDetection> kept;
    for (const FaceDetection& candidate : sorted) {
        if (kept.size() >= kMaxFaces) break;
        // Only kept faces are compared, so a candidate that was dropped cannot suppress a later
        // one. The input must already be sorted, or a weaker box could displace a stronger one.
        const bool overlapped = std::any_of(kept.begin(), kept.end(), [&](const FaceDetection& k) {
            return box_overlap(k, candidate) > kMaxOverlap;
        });
        if (!overlapped) kept.push_back(candidate);
    }
    return kept;
}

}  // namespace mirelda
