// The user's corrections of the persons as a whole and of the faces of single
// photos: naming, merging, deleting and hiding persons; refusing, moving and
// choosing the faces of a photo; a new person from a photo; the other persons
// of some photos.  Every change pins the faces it touches, so that the
// grouping and a new analysis keep it, and ends with the person's cover
// remade.  Each operation copies the settings when it needs the library
// root, then holds the catalogue lock across all of its statements and cover
// work (no transaction: a failing statement ends it, the earlier ones stay
// done).  Nothing here builds a view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/state.h"
#include "platform/result.h"

namespace mirelda {

// The longest person name, in Unicode characters.
inline constexpr std::size_t kMaxPersonNameChars = 80;

// The name trimmed of Unicode white space; empty or longer than 80
// characters: "Indiquez un nom.".
Result<void> rename_person(AppState& state, std::int64_t id, std::string_view name);

// The faces of `from` that are not refused go to `into`, pinned; those
// refused for `from` become refused for everyone; `from` and its cover go.
// A named person merged into one with its default name lends it its name.
// Nothing changes when both are the same, or when `into` is 0 or names no
// person (it may have gone since the interface's last view).
Result<void> merge_people(AppState& state, std::int64_t from, std::int64_t into);

// Every face of the person becomes a pinned face refused for everyone; the
// person and its cover go, its face images stay.
Result<void> delete_person(AppState& state, std::int64_t id);

Result<void> set_person_hidden(AppState& state, std::int64_t id, bool hidden);

// Refuses the person's faces in each photo, in order, then remakes the
// person's cover (also for an empty list).  Person 0 changes nothing.  The
// caller holds the catalogue lock (`db`).
Result<void> reject_media_for_person(const std::filesystem::path& library_root, db::Connection& db,
                                     const std::vector<std::int64_t>& media_ids, std::int64_t person);
// reject_media_for_person under the catalogue lock.
Result<void> reject_photos(AppState& state, const std::vector<std::int64_t>& media_ids, std::int64_t person);

// The photo's faces of `from` (refused ones included), or with `from` 0 its
// faces without a person and not refused, go to `to`, pinned and not
// refused; `to`'s cover is remade.  Nothing changes when `to` is 0, is
// `from`, or names no person.
Result<void> move_photo_faces(AppState& state, std::int64_t media_id, std::int64_t from, std::int64_t to);

// The id of the person's best-scored face in the photo that is not refused;
// an error when there is none.  The caller holds the catalogue lock.
Result<std::int64_t> best_face_in_media(db::Connection& db, std::int64_t media_id, std::int64_t person);

// The person's best face in the photo becomes its pinned cover; without one:
// "Visage introuvable dans ce groupe.".
Result<void> set_group_cover(AppState& state, std::int64_t person, std::int64_t media_id);

// A new person with its default name takes the photo's faces without a
// person and not refused (weak ones too), pinned, the best of them as its
// cover.  Returns the new person's id.
Result<std::int64_t> create_person_for_media(AppState& state, std::int64_t media_id);

// The names of the other persons that the photos show (faces not refused),
// each exact name once, in byte order.  Empty for no photo or person 0.
Result<std::vector<std::string>> other_groups(AppState& state, const std::vector<std::int64_t>& media_ids,
                                              std::int64_t person);

}  // namespace mirelda
