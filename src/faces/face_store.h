// The storing of one analysed photo's faces: the photo's automatic faces
// replaced by the new ones, each new face weak, refused, given to a person or
// left without one, its 220 × 220 image written to the faces folder, the
// covers of the persons that received a face refreshed, and the photo marked
// as analysed.  Writes only to the tables face and media and to the faces
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/db/connection.h"
#include "core/locked.h"
#include "faces/face_analysis.h"
#include "faces/face_models.h"
#include "faces/face_references.h"
#include "platform/result.h"

namespace mirelda {

inline constexpr std::uint32_t kFaceImageSide = 220;
inline constexpr std::uint8_t kFaceImageQuality = 82;

// "f{id}.jpg" in the faces folder.
std::filesystem::path face_image_path(const std::filesystem::path& library_root, std::int64_t face_id);

// The caller holds the catalogue lock (`db`) for the whole call; the two
// reference locks are taken here, briefly and never together.  Returns the
// first database error: what was executed before it stays, the later faces
// are not stored, no cover is refreshed and the photo is not marked done.
// A face goes only to a person that still has its row when the face is
// written: persons deleted since the references were read are passed over.
Result<void> store_photo_faces(db::Connection& db, const std::filesystem::path& library_root,
                               std::int64_t media_id, const std::vector<AnalysedFace>& faces,
                               Locked<FaceReferences>& references, Locked<GlobalRejections>& rejections,
                               const Recogniser& recogniser);

}  // namespace mirelda
