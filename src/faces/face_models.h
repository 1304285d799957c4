// The two face models built into the program's read-only data, never written
// to disk: the YuNet detector, and the recogniser that stands in the SFace
// role of face features.  That is SFace when the build was given its file
// (MIRELDA_SFACE_MODEL), else the substitute that scripts/recogniser.sh wraps
// into SFace's input and output.  Each recogniser comes with its own
// calibration, kept here beside it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "faces/model_session.h"
#include "platform/result.h"

namespace mirelda {

inline constexpr std::size_t kYunetModelBytes = 232'589;
inline constexpr std::size_t kSfaceModelBytes = 9'896'933;

// A recogniser and the two values its embeddings are judged by: two faces
// are one person when their similarity is at least `match_threshold`; two
// persons merge when their mean similarity is at least `merge_threshold`.
// The catalogue records `name`, since embeddings of two recognisers are
// never compared with each other.
struct Recogniser {
    std::string_view name;
    float match_threshold = 0;
    float merge_threshold = 0;
};

// The 8-bit SFace of the OpenCV Zoo, with the values it was calibrated with.
inline constexpr Recogniser kSfaceRecogniser{"sface-2021dec-int8", 0.363f, 0.28f};
// fr_feature.onnx of faceplugin-face-recognition-js 0.0.1, its 512 features
// summed four by four.  Its similarities run higher than SFace's: on the
// corpus's labelled faces (recogniser_bench) two photos of one person were
// at least 0.662 alike and photos of two people at most 0.613, so 0.65 keeps
// people apart with every person whole; the merge score stays below the match
// threshold as SFace's does, the agreement of the persons' faces guarding it.
inline constexpr Recogniser kFrFeatureRecogniser{"fr_feature-0.0.1-sum4", 0.65f, 0.55f};

// The recogniser this program holds.
const Recogniser& built_in_recogniser();

std::span<const std::uint8_t> yunet_model_bytes();
std::span<const std::uint8_t> recogniser_model_bytes();

// The pair of sessions one face worker owns; `sface` runs the built-in
// recogniser, whichever it is.
struct FaceModels {
    ModelSession yunet;
    ModelSession sface;
};

// Opens the YuNet session, then the recogniser's (not tried when YuNet
// failed): "modèle visage: {}" on the first failure.
Result<FaceModels> open_face_models(const OnnxRuntime& runtime);

}  // namespace mirelda
