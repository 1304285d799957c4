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
#include "platform/durable_file.h"
#include "platform/result.h"

namespace mirelda {

inline constexpr std::uint32_t kFaceImageSide = 220;
inline constexpr std::uint8_t kFaceImageQuality = 82;

// "f{id}.jpg" in the faces folder.
std::filesystem::path face_image_path(const std::filesystem::path& library_root, std::int64_t face_id);

// The images of one photo's faces, made before the catalogue lock is taken
// (prepare_face_images): resized, encoded and flushed to disk under
// temporary names in the faces folder, so that the storing under the lock
// only gives each its face's name.  The images it does not place (refused
// faces, a storing that failed or never ran) are removed when this ends.
class PreparedFaceImages {
  public:
    PreparedFaceImages() = default;
    PreparedFaceImages(std::filesystem::path folder, std::vector<platform::PendingFile> files)
        : folder_(std::move(folder)), files_(std::move(files)) {}

    // Whether these are the images of a list of `faces` faces for `folder`.
    bool made_for(const std::filesystem::path& folder, std::size_t faces) const {
        return folder == folder_ && faces == files_.size();
    }
    // Renames the image of face `index` to `target`, in the same folder;
    // false when it has none or the rename failed (nothing is left then).
    bool place(std::size_t index, const std::filesystem::path& target);

  private:
    std::filesystem::path folder_;
    // One per face of the list; none where the face has no crop or the write failed.
    std::vector<platform::PendingFile> files_;
};

// Takes no lock and touches no row: a worker calls it between the analysis
// and the catalogue lock, with the list it then stores, and keeps the result
// alive past the lock, so that the unused images are removed outside it:
//   PreparedFaceImages images = prepare_face_images(root, faces);
//   { auto db = catalog.lock(); store_photo_faces(*db, root, id, faces, images, ...); }
PreparedFaceImages prepare_face_images(const std::filesystem::path& library_root,
                                       const std::vector<AnalysedFace>& faces);

// The caller holds the catalogue lock (`db`) for the whole call; the two
// reference locks are taken here, briefly and never together.  Returns the
// first database error: what was executed before it stays, the later faces
// are not stored, no cover is refreshed and the photo is not marked done.
// A face goes only to a person that still has its row when the face is
// written: persons deleted since the references were read are passed over.
// Each face image is made and flushed here, under the lock.
Result<void> store_photo_faces(db::Connection& db, const std::filesystem::path& library_root,
                               std::int64_t media_id, const std::vector<AnalysedFace>& faces,
                               Locked<FaceReferences>& references, Locked<GlobalRejections>& rejections,
                               const Recogniser& recogniser);

// The same, with the images prepared from `faces` for this library: under
// the lock each is only renamed into place (an image that could not be
// prepared leaves its face without one).  Images prepared from another list
// or for another library are not used; the faces' images are then made here.
Result<void> store_photo_faces(db::Connection& db, const std::filesystem::path& library_root,
                               std::int64_t media_id, const std::vector<AnalysedFace>& faces,
                               PreparedFaceImages& images, Locked<FaceReferences>& references,
                               Locked<GlobalRejections>& rejections, const Recogniser& recogniser);

}  // namespace mirelda
