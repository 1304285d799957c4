// Person covers: the 220 × 220 picture of each person in the faces folder,
// "{person id}.jpg".  A cover is a copy of one of the person's face images,
// remade whenever the person's faces change (refresh_person_cover); once
// after start-up a thread makes the covers still missing from a centre
// square of the person's best photo (build_missing_covers).  Nothing here
// writes to the catalogue.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/db/connection.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

inline constexpr std::uint32_t kCoverSide = 220;
inline constexpr std::uint8_t kCoverQuality = 82;

// faces_dir (core/files/layout.h) joined with "{person id}.jpg".  Pure.
std::filesystem::path person_cover_path(const std::filesystem::path& library_root, std::int64_t person_id);

// Copies the image of the person's cover face over its cover: the face the
// user chose (cover_face_id) while it still belongs to the person and is not
// rejected, else the face closest to the mean of the person's non-rejected
// faces (the higher id on a tie).  Without such a face, or without its
// image, the cover stays as it is.  Returns only the error of the face
// query.  The caller holds the catalogue lock (`db`) for the whole call.
Result<void> refresh_person_cover(const std::filesystem::path& library_root, db::Connection& db,
                                  std::int64_t person_id);

// Deletes the cover file of a person that no longer exists; a file already
// gone is no error, and a failed removal only leaves an unused file behind.
void remove_person_cover(const std::filesystem::path& library_root, std::int64_t person_id);

// For every person whose cover file is missing, the centre square of the
// photo of its best-scored face on a photo not in the trash, as a cover;
// persons whose photo cannot be found or decoded are passed over.  Takes the
// catalogue lock only for its queries.
void make_missing_covers(AppState& state);

// The person-cover thread: 2 seconds after it starts, make_missing_covers.
void build_missing_covers(const platform::AppHandle& app);

}  // namespace mirelda
