// Face detection with the YuNet model: a decoded photo pre-scaled to at most
// 1280 pixels, fitted into the top-left of a black 640 × 640 input (never
// enlarged), run through the worker's YuNet session, and the twelve outputs
// decoded into at most 80 candidates after overlap suppression.  No lock, no
// catalogue: a photo in, candidates out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "catalog/decode/image.h"
#include "catalog/decode/resize.h"
#include "faces/model_session.h"
#include "platform/result.h"

namespace mirelda {

inline constexpr std::uint32_t kPrescaleSide = 1280;
inline constexpr std::uint32_t kDetectorSide = 640;
inline constexpr std::size_t kDetectorTensorValues = std::size_t{3} * kDetectorSide * kDetectorSide;
inline constexpr float kMinDetectionScore = 0.6f;
inline constexpr float kMaxOverlap = 0.3f;
inline constexpr std::size_t kMaxFaces = 80;

// One candidate, in the coordinates of the detector's 640 × 640 input.
struct FaceDetection {
    std::array<float, 10> landmarks{};  // five points (x, y), in the order of the alignment template
    float x = 0, y = 0;                 // top-left corner of the box
    float width = 0, height = 0;
    float score = 0;
};

// The photo as the detector sees it.
struct DetectorInput {
    DecodedImage prescaled;     // 8-bit RGB, W × H
    ImageSize resized;          // W' × H', the part of the canvas the photo covers
    float scale = 0;            // W' / W
    std::vector<float> tensor;  // "input": [1, 3, 640, 640], planes blue, green, red, 0..255
};

// The size a w0 × h0 photo is pre-scaled to: itself when its longer side is
// at most 1280, else scaled by k = 1280 / max(w0, h0), each side rounded and
// at least 1.
ImageSize prescaled_size(std::uint32_t w0, std::uint32_t h0);
// The size the pre-scaled W × H photo takes in the 640 × 640 input:
// scaled by min(640 / W, 640 / H, 1), each side rounded and at least 1.
ImageSize detector_size(std::uint32_t width, std::uint32_t height);

// The large buffers of one photo's detection, kept by an analyser from one
// photo to the next: reused, they are neither allocated (and their pages
// faulted in) nor cleared again for every photo.  Each holds whatever the
// last photo left there; only its capacity counts.
struct DetectorBuffers {
    std::vector<std::uint8_t> photo;      // for the decoded photo
    std::vector<std::uint8_t> prescaled;  // for the pre-scaled photo
    std::vector<std::uint8_t> fitted;     // for the photo as the input holds it
    std::vector<float> tensor;            // for the input

    // Takes a buffer back for the next photo; one that grew beyond
    // kKeptBufferBytes (a very large photo) is let go instead.
    template <typename T>
    static void keep(std::vector<T>& slot, std::vector<T>&& buffer) {
        if (buffer.capacity() * sizeof(T) <= kKeptBufferBytes) slot = std::move(buffer);
    }
    static constexpr std::size_t kKeptBufferBytes = std::size_t{48} << 20;
};

// Pre-scale, resize, letterbox and the input tensor of one photo (any layout,
// both sides at least 1).  A photo handed over that needs no pre-scale
// becomes the pre-scaled one without a copy.  With buffers, the pictures
// and the tensor are made in them, and the photo's buffer goes back to them
// once it is no longer needed.
DetectorInput prepare_detector_input(const DecodedImage& photo);
DetectorInput prepare_detector_input(DecodedImage&& photo);
// `full` is the size of the photo's full picture, which a photo decoded
// shrunk on load (open_photo_upright_within) is pre-scaled as.
DetectorInput prepare_detector_input(DecodedImage&& photo, ImageSize full, DetectorBuffers& buffers);

// What detection hands on to the alignment.
struct DetectionResult {
    DecodedImage prescaled;            // 8-bit RGB, W × H
    std::uint32_t original_width = 0;  // w0, before the pre-scale
    float scale = 0;                   // detector coordinates ÷ scale = pre-scaled coordinates
    std::vector<FaceDetection> faces;  // at most 80, highest score first
};

// The whole detection of one upright photo: "YuNet: {}" when the run fails,
// then the errors of read_output_tensor and decode_yunet.  A photo whose
// scale comes out not positive has no faces.
Result<DetectionResult> detect_faces(const DecodedImage& photo, ModelSession& yunet);
Result<DetectionResult> detect_faces(DecodedImage&& photo, ModelSession& yunet);
// The same with an analyser's buffers (prepare_detector_input); the tensor's
// goes back to them after the run, the pre-scaled photo's is the caller's to
// give back once it has cut the faces; `full` is the size of the full
// picture (prepare_detector_input), whose width is w0.
Result<DetectionResult> detect_faces(DecodedImage&& photo, ImageSize full, ModelSession& yunet,
                                     DetectorBuffers& buffers);

// One value of an output: channel `channel` of `channels` of anchor `anchor`,
// in the layouts [1, N, C], [1, C, H, W] and [1, H, W, C], bounds checked.
Result<float> yunet_value(const OutputTensor& output, std::size_t anchor, std::size_t channel,
                          std::size_t channels);

// The candidates of one run's outputs (looked up by name), sorted by
// descending score and with overlaps suppressed.
Result<std::vector<FaceDetection>> decode_yunet(const std::vector<OutputTensor>& outputs);

// Intersection over union of two boxes (0 when the union is not positive).
float box_overlap(const FaceDetection& a, const FaceDetection& b);
// The greedy suppression of candidates sorted by descending score: each is
// kept unless a kept one overlaps it by more than 0.3; at most 80 are kept.
std::vector<FaceDetection> suppress_overlaps(const std::vector<FaceDetection>& sorted);

}  // namespace mirelda
