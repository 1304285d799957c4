// The grouping pass: faces that fit a person go to it, faces that fit nobody
// and resemble each other become new persons, emptied automatic persons go,
// and then alike persons merge (merging.h).  It runs on the face thread or
// on one face worker, never two at once (mergeRunning), and holds the
// catalogue lock only while it reads and while it writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/config.h"
#include "core/db/connection.h"
#include "core/state.h"
#include "faces/covers.h"
#include "faces/grouping_plan.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

inline constexpr int kGroupingPasses = 4;

// What the pass asks of the person covers (covers.h by default): remaking a
// person's cover after its faces changed (called with the catalogue lock
// held; an error is passed over), and removing the cover file of a person
// the pass deleted.  Either may be empty: nothing is done then.
struct CoverHooks {
    Result<void> (*refresh)(const std::filesystem::path& library_root, db::Connection& db,
                            std::int64_t person_id) = &refresh_person_cover;
    void (*remove)(const std::filesystem::path& library_root, std::int64_t person_id) = &remove_person_cover;
};

// One new automatic person per cluster ("Personne {id}"); the faces of each
// cluster (indices into `unassigned`) get its id in `assignments`.
Result<void> create_cluster_persons(db::Connection& db, const std::vector<std::vector<std::size_t>>& clusters,
                                    const std::vector<std::pair<std::int64_t, Embedding>>& unassigned,
                                    std::vector<FaceAssignment>& assignments);

struct AppliedAssignments {
    bool changed = false;
    std::vector<std::int64_t> affected;  // sorted, unique
    std::vector<std::int64_t> removed;   // emptied automatic persons deleted
};

// Writes every assignment that differs from the face's stored person (a face
// pinned or rejected meanwhile, or a person deleted meanwhile, is left as it
// is), then deletes the automatic persons left without faces.
Result<AppliedAssignments> apply_face_assignments(db::Connection& db, const std::vector<FaceRow>& faces,
                                                  const std::vector<FaceAssignment>& assignments);

Result<void> group_faces(AppState& state, const AppConfig& settings, platform::AppHandle app,
                         const CoverHooks& covers);

// group_faces unless a pass is already running (then success at once).
Result<void> group_faces_if_idle(const platform::AppHandle& app, const AppConfig& settings,
                                 const CoverHooks& covers);

}  // namespace mirelda
