/*
 * Moves faces between persons in the catalogue in repeated passes, then hands over to merging.
 * Each pass reads the rows under the catalogue lock, releases it for the long comparisons and
 * takes it again to write, so rows may change in between; what it compares the plan with is the
 * persons as read. New persons are stored before the assignments that point at them. The passes
 * end early once one changes nothing or facesStop is set.
 */
#include "faces/grouping.h"

#include <algorithm>
#include <unordered_map>

#include "core/kill_point.h"
#include "faces/face_models.h"
#include "faces/face_rows.h"
#include "faces/merging.h"

namespace mirelda {

Result<void> create_cluster_persons(db::Connection& db, const std::vector<std::vector<std::size_t>>& clusters,
                                    const std::vector<std::pair<std::int64_t, Embedding>>& unassigned,
                                    std::vector<FaceAssignment>& assignments) {
    // Clusters hold positions in `unassigned`, while the ids must land in `assignments`; the face
    // id links the two. Position 2 of `unassigned` may be face 40, found at position 7 of
    // `assignments`.
    std::unordered_map<std::int64_t, std::size_t> position;
    for (std::size_t k = 0; k < assignments.size(); ++k) position.emplace(assignments[k].face, k);
    for (const auto& cluster : clusters) {
        const std::int64_t id = TRY(insert_automatic_person(db));
        for (std::size_t index : cluster) {
            auto it = position.find(unassigned[index].first);
            if (it != position.end()) assignments[it->second].person = id;
        }
    }
    return ok();
}

Result<AppliedAssignments> apply_face_assignments(db::Connection& db, const std::vector<FaceRow>& faces,
                                                  const std::vector<FaceAssignment>& assignments) {
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> stored;
    for (const auto& f : faces) stored.emplace(f.id, f.person);
    AppliedAssignments out;
    for (const auto& a : assignments) {
        auto it = stored.find(a.face);
        const std::optional<std::int64_t> before = it != stored.end() ? it->second : std::nullopt;
        if (before == a.person) continue;
        // The caller refreshes the covers of both sides: for a face going from person 3 to person
        // 5, both ids are noted.
        if (before) out.affected.push_back(*before);
        if (a.person) out.affected.push_back(*a.person);
        TRY(assign_free_face(db, a.face, a.person));
        kill_point("grouping:face");
        out.changed = true;
    }
    // Runs after all the moves, since a person can lose its last face to one assignment and gain
    // another through a later one.
    out.removed = TRY(delete_emptied_automatic_persons(db));
    std::sort(out.removed.begin(), out.removed.end());
    std::sort(out.affected.begin(), out.affected.end());
    out.affected.erase(std::unique(out.affected.begin(), out.affected.end()), out.affected.end());
    return out;
}

namespace {

// One pass of the reassignment phase; true when it changed something.
Result<bool> reassignment_pass(AppState& state, const std::filesystem::path& root, int pass,
                               const CoverHooks& covers) {
    std::vector<PersonRow> persons;
    std::vector<FaceRow> faces;
    {
        auto db = state.catalog.lock();
        persons = TRY(read_person_rows(*db));
        faces = TRY(read_face_rows(*db));
    }
    const Recogniser& recogniser = built_in_recogniser();
    const auto rejections = collect_person_rejections(faces);
    const auto candidates = build_candidates(persons, faces);
    const auto changes = plan_face_changes(faces, candidates, rejections, recogniser);
    auto assignments = current_face_assignments(faces, changes);
    // Only the first pass makes new persons; the later ones let faces settle among the persons
    // that exist by then.
    if (pass == 0) {
        const auto unassigned = collect_unassigned_faces(assignments, faces);
        const auto clusters = cluster_faces(face_embeddings(unassigned), recogniser);
        if (!clusters.empty()) {
            auto db = state.catalog.lock();
            TRY(create_cluster_persons(*db, clusters, unassigned, assignments));
            kill_point("grouping:persons");
        }
    }
    AppliedAssignments applied;
    {
        auto db = state.catalog.lock();
        applied = TRY(apply_face_assignments(*db, faces, assignments));
        // Under the lock: a person created meanwhile may take a removed id.
        if (covers.remove) {
            for (std::int64_t id : applied.removed) covers.remove(root, id);
        }
    }
    if (covers.refresh) {
        for (std::int64_t id : applied.affected) {
            auto db = state.catalog.lock();
            // A cover that cannot be remade keeps the old one: the grouping stands.
            (void)covers.refresh(root, *db, id);
        }
    }
    return applied.changed;
}

}  // namespace

Result<void> group_faces(AppState& state, const AppConfig& settings, platform::AppHandle app,
                         const CoverHooks& covers) {
    const std::filesystem::path root(settings.libraryPath);
    for (int pass = 0; pass < kGroupingPasses; ++pass) {
        if (state.facesStop.load()) return ok();
        // A move can change the references of the person left and of the person joined, so the
        // next pass reads the rows afresh and may plan further moves.
        const bool changed = TRY(reassignment_pass(state, root, pass, covers));
        if (!changed) break;
    }
    if (state.facesStop.load()) return ok();
    return merge_persons(state, settings, std::move(app), covers);
}

Result<void> group_faces_if_idle(const platform::AppHandle& app, const AppConfig& settings,
                                 const CoverHooks& covers) {
    AppState& state = app_state(app);
    // exchange returns the old value, so of two threads arriving together only one sees false and
    // goes on.
    if (state.mergeRunning.exchange(true)) return ok();
    auto outcome = group_faces(state, settings, app, covers);
    // An error is kept in `outcome` instead of leaving through TRY, so the flag is cleared on
    // failure too; left set, it would turn later calls into successes that do nothing.
    state.mergeRunning.store(false);
    return outcome;
}

}  // namespace mirelda
