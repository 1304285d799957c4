// The two face models built into the program's read-only data: the YuNet
// detector (always there) and the SFace recogniser (there when the build was
// given its file, see MIRELDA_SFACE_MODEL).  Never written to disk.
#pragma once

#include <cstdint>
#include <span>

#include "faces/model_session.h"
#include "platform/result.h"

namespace mirelda {

inline constexpr std::size_t kYunetModelBytes = 232'589;
inline constexpr std::size_t kSfaceModelBytes = 9'896'933;

std::span<const std::uint8_t> yunet_model_bytes();
// Empty when the program was built without the SFace file.
std::span<const std::uint8_t> sface_model_bytes();

// The SFace bytes, or "modèle visage: {}" saying that this program was built
// without them.
Result<std::span<const std::uint8_t>> sface_model();

// The pair of sessions one face worker owns.
struct FaceModels {
    ModelSession yunet;
    ModelSession sface;
};

// Opens the YuNet session, then the SFace one (not tried when YuNet failed):
// "modèle visage: {}" on the first failure, an SFace left out of the build
// among them.
Result<FaceModels> open_face_models(const OnnxRuntime& runtime);

}  // namespace mirelda
