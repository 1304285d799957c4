// The merging phase of the grouping pass: alike persons are joined
// (merge_plan.h) under the task "faces-merge", and the faces of each absorbed
// person go to its keeper.
#pragma once

#include <vector>

#include "core/config.h"
#include "core/db/connection.h"
#include "core/state.h"
#include "faces/grouping.h"
#include "faces/merge_plan.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

inline constexpr const char* kMergeTaskId = "faces-merge";
inline constexpr const char* kMergeTaskLabel = "Regroupement des visages";

// The persons of the catalogue as the merging sees them, in ascending id
// order, with the name and hidden flag they had when read.
struct MergeReading {
    std::vector<MergePerson> persons;
    std::vector<std::string> names;
};
Result<MergeReading> read_merge_persons(db::Connection& db);

// Carries out the moves under the caller's catalogue lock; a move whose
// keeper is gone, or whose absorbed person was renamed, hidden or removed
// since `reading`, is skipped.  Returns the keepers whose covers were remade.
Result<std::vector<std::int64_t>> apply_person_moves(db::Connection& db,
                                                     const std::filesystem::path& library_root,
                                                     const MergeReading& reading,
                                                     const std::vector<PersonMove>& moves,
                                                     const CoverHooks& covers);

Result<void> merge_persons(AppState& state, const AppConfig& settings, platform::AppHandle app,
                           const CoverHooks& covers);

}  // namespace mirelda
