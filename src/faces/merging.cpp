/*
 * Takes persons out of the catalogue, has their merges planned, and writes the outcome back.
 * merge_persons holds the catalogue lock while reading and again while applying, but not during
 * the planning between them. The catalogue may therefore change in the meantime, so the reading
 * keeps names and hidden flags, and apply_person_moves compares them with the current state before
 * each move.
 */
#include "faces/merging.h"

#include <algorithm>
#include <unordered_map>

#include "core/kill_point.h"
#include "core/tasks.h"
#include "faces/face_models.h"
#include "faces/face_rows.h"
#include "faces/person_name.h"

namespace mirelda {

Result<MergeReading> read_merge_persons(db::Connection& db) {
    MergeReading reading;
    std::unordered_map<std::int64_t, std::size_t> index;
    std::vector<MergePersonRow> rows = TRY(read_merge_person_rows(db));
    for (MergePersonRow& row : rows) {
        MergePerson p;
        p.id = row.id;
        p.named = !is_default_person_name(p.id, row.name);
        p.hidden = row.hidden;
        // Persons and names are appended in step, so one position serves both lists;
        // apply_person_moves relies on that.
        index.emplace(p.id, reading.persons.size());
        reading.persons.push_back(std::move(p));
        reading.names.push_back(std::move(row.name));
    }
    TRY(read_merge_faces(db, [&](const MergeFace& face) {
        auto it = index.find(face.person_id);
        // A face whose person is not among the rows read is left out.
        if (it == index.end()) return;
        MergePerson& p = reading.persons[it->second];
        (face.rejected ? p.rejections : p.embeddings).push_back(face.embedding);
    }));
    return reading;
}

Result<std::vector<std::int64_t>> apply_person_moves(db::Connection& db,
                                                     const std::filesystem::path& library_root,
                                                     const MergeReading& reading,
                                                     const std::vector<PersonMove>& moves,
                                                     const CoverHooks& covers) {
    std::unordered_map<std::int64_t, std::size_t> index;
    for (std::size_t k = 0; k < reading.persons.size(); ++k) index.emplace(reading.persons[k].id, k);
    std::vector<std::int64_t> keepers;
    for (const auto& move : moves) {
        if (move.from == move.to) continue;
        // The merge was worked out without the lock: a keeper deleted since,
        // or an absorbed person the user renamed or hid since, stays apart.
        const bool keeper_there = TRY(person_exists(db, move.to));
        auto it = index.find(move.from);
        if (!keeper_there || it == index.end()) continue;
        const bool absorbed_as_read = TRY(
            person_is_as_read(db, move.from, reading.names[it->second], reading.persons[it->second].hidden));
        if (!absorbed_as_read) continue;
        // The faces go first, so that they do not belong to a person already deleted.
        TRY(move_person_faces(db, move.from, move.to));
        kill_point("grouping:merged");
        TRY(delete_automatic_person(db, move.from));
        if (covers.remove) covers.remove(library_root, move.from);
        keepers.push_back(move.to);
    }
    // Several persons may share a keeper: 7, 3, 7 becomes 3, 7, and each cover is remade once.
    std::sort(keepers.begin(), keepers.end());
    keepers.erase(std::unique(keepers.begin(), keepers.end()), keepers.end());
    if (covers.refresh) {
        // A cover that cannot be remade keeps the old one: the merge stands.
        for (std::int64_t id : keepers) (void)covers.refresh(library_root, db, id);
    }
    return keepers;
}

namespace {

// Ends the task however the phase ends once it is shown.
struct TaskEnd {
    platform::AppHandle app;
    ~TaskEnd() { end_task(app, kMergeTaskId); }
};

}  // namespace

Result<void> merge_persons(AppState& state, const AppConfig& settings, platform::AppHandle app,
                           const CoverHooks& covers) {
    MergeReading reading;
    {
        auto db = state.catalog.lock();
        reading = TRY(read_merge_persons(*db));
    }
    const std::size_t n = reading.persons.size();
    if (n < 2) return ok();
    // One half counts the matrix rows, the other the moves made.
    const std::uint64_t total = 2 * static_cast<std::uint64_t>(n);
    TaskInfo task;
    task.id = kMergeTaskId;
    task.label = kMergeTaskLabel;
    task.total = total;
    publish_task(app, task);
    // From here on, any return, early or failed, ends the task; the returns above come before it
    // is published.
    TaskEnd ending{app};
    if (n > kMaxMergePersons) return ok();

    const MergeProgress progress = [&](std::uint64_t done) {
        task_progress(app, kMergeTaskId, done, total, static_cast<double>(done) / static_cast<double>(total));
    };
    // Reduced to last moves, faces go straight to their final keeper instead of passing through
    // persons that are absorbed in turn.
    const auto moves = last_move_of_each(plan_merges(reading.persons, built_in_recogniser(), progress));
    if (moves.empty()) return ok();
    // Declared after `ending`, so this lock is let go before the task is ended.
    auto db = state.catalog.lock();
    TRY(apply_person_moves(*db, std::filesystem::path(settings.libraryPath), reading, moves, covers));
    return ok();
}

}  // namespace mirelda
