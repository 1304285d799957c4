/*
 * Scores batches of new faces against per-person references and rejections. The constructor gives
 * each distinct person id a slot, the position shared by the per-person arrays, and precomputes
 * sums and error margins there. rank_candidates then estimates a person's mean from one similarity
 * with the summed references and skips the person only when even estimate plus margin stays below
 * the match threshold; the others go through the veto check and the exact mean. The scoring
 * methods are const and depend on the slot order the constructor set up.
 */
#include "faces/face_references.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "faces/mean_bound.h"

namespace mirelda {

namespace {

// Compressed per-person lists: first[slot]..first[slot + 1] of `index` hold
// the entries of that person, in list order.
void group_by_slot(const std::vector<std::uint32_t>& slot_of_entry, std::size_t slots,
                   std::vector<std::uint32_t>& first, std::vector<std::uint32_t>& index) {
    // A counting sort that keeps list order within a slot. Slots {1, 0, 1} for two persons count
    // up to first = {0, 1, 2}, sum to {0, 1, 3}, and give index = {1, 0, 2}: slot 0 holds entry 1,
    // slot 1 holds entries 0 and 2.
    first.assign(slots + 1, 0);
    for (std::uint32_t s : slot_of_entry) ++first[s + 1];
    for (std::size_t s = 0; s < slots; ++s) first[s + 1] += first[s];
    index.resize(slot_of_entry.size());
    // A moving copy of the starts, so that `first` itself stays intact for the readers.
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t e = 0; e < slot_of_entry.size(); ++e)
        index[next[slot_of_entry[e]]++] = static_cast<std::uint32_t>(e);
}

}  // namespace

FaceReferences::FaceReferences(std::vector<PersonEmbedding> references,
                               std::vector<PersonEmbedding> rejections)
    : references_(std::move(references)), rejections_(std::move(rejections)) {
    for (const PersonEmbedding& r : references_) persons_.push_back(r.person_id);
    // Sorting comes first because unique removes only adjacent duplicates and slot_of searches by
    // bisection. The ascending order also settles ties in rank_candidates.
    std::sort(persons_.begin(), persons_.end());
    persons_.erase(std::unique(persons_.begin(), persons_.end()), persons_.end());
    auto slot_of = [this](std::int64_t person) -> std::optional<std::uint32_t> {
        auto it = std::lower_bound(persons_.begin(), persons_.end(), person);
        if (it == persons_.end() || *it != person) return std::nullopt;
        return static_cast<std::uint32_t>(it - persons_.begin());
    };
    const std::size_t persons = persons_.size();
    std::vector<std::uint32_t> slots;
    slots.reserve(references_.size());
    // slot_of always finds these ids, since persons_ was built from the same references.
    for (const PersonEmbedding& r : references_) slots.push_back(*slot_of(r.person_id));
    group_by_slot(slots, persons, reference_first_, reference_index_);
    // A rejection of a person without references can veto nothing.
    std::vector<std::uint32_t> veto_slots, veto_entries;
    for (std::size_t i = 0; i < rejections_.size(); ++i) {
        if (auto slot = slot_of(rejections_[i].person_id)) {
            veto_slots.push_back(*slot);
            veto_entries.push_back(static_cast<std::uint32_t>(i));
        }
    }
    group_by_slot(veto_slots, persons, veto_first_, veto_index_);
    // The grouping numbered the filtered list, so its positions are turned back into indices of
    // rejections_. If rejection 0 names a person without references and rejection 1 one with them,
    // veto_entries is {1} and position 0 becomes 1.
    for (std::uint32_t& v : veto_index_) v = veto_entries[v];

    // The estimate takes the mean similarity as the similarity with the summed references divided
    // by their count; the summed lengths feed its error margin.
    std::vector<Embedding> sums(persons, Embedding{});
    std::vector<double> length_sums(persons, 0.0);
    for (std::size_t r = 0; r < references_.size(); ++r) {
        const Embedding& e = references_[r].embedding;
        double length = 0;
        for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
            sums[slots[r]][i] += e[i];
            length += double{e[i]} * e[i];
        }
        length_sums[slots[r]] += std::sqrt(length);
    }
    sums_ = EmbeddingBlocks(sums);
    for (std::size_t slot = 0; slot < persons; ++slot) {
        // At least 1, as each slot comes from a reference, so the divisions below never meet zero.
        const std::size_t count = reference_first_[slot + 1] - reference_first_[slot];
        counts_.push_back(static_cast<float>(count));
        inverse_count_.push_back(1.0f / static_cast<float>(count));
        margin_per_length_.push_back(
            static_cast<float>(mean_bound_factor(count) / static_cast<double>(count) * length_sums[slot]));
        // Written so that a NaN length fails the comparison and marks the person as unbounded.
        unbounded_.push_back(length_sums[slot] < kLargestBoundedNorm ? 0 : 1);
    }
}

bool FaceReferences::vetoed(const Embedding& face, std::size_t slot, const Recogniser& recogniser) const {
    for (std::uint32_t v = veto_first_[slot]; v < veto_first_[slot + 1]; ++v) {
        if (faces_match(face_similarity(face, rejections_[veto_index_[v]].embedding), recogniser))
            return true;
    }
    return false;
}

// The mean that decides and is reported. Float addition depends on order, so summing in another
// order could change the last digits of a score near the threshold.
float FaceReferences::exact_mean(const Embedding& face, std::size_t slot) const {
    float sum = 0;
    for (std::uint32_t k = reference_first_[slot]; k < reference_first_[slot + 1]; ++k)
        sum += face_similarity(face, references_[reference_index_[k]].embedding);
    return sum / counts_[slot];
}

std::vector<std::vector<Candidate>> FaceReferences::rank_candidates(std::span<const Embedding> faces,
                                                                    const Recogniser& recogniser) const {
    const std::size_t persons = persons_.size();
    std::vector<std::vector<Candidate>> ranked(faces.size());
    // Each face still gets its own entry in the result, here an empty list.
    if (persons == 0 || faces.empty()) return ranked;
    // The similarities with every person's sum, for all the faces at once.
    const std::size_t stride = sums_.block_count() * kBlockLanes;
    // One row of `stride` values per face. The stride counts whole blocks, so a row may be longer
    // than the number of persons; the loop below reads only the first `persons` values.
    std::vector<float> rough(faces.size() * stride);
    std::vector<const Embedding*> queries;
    for (const Embedding& face : faces) queries.push_back(&face);
    rough_similarities(queries.data(), queries.size(), sums_, rough.data(), stride);

    const float threshold = recogniser.match_threshold;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Embedding& face = faces[f];
        double norm_squared = 0;
        for (float v : face) norm_squared += double{v} * v;
        const double norm = std::sqrt(norm_squared);
        // Non-finite or huge values: every person is scored in full.
        const bool bounded = norm < kLargestBoundedNorm;
        const auto length = static_cast<float>(norm);
        std::vector<Candidate>& out = ranked[f];
        for (std::size_t slot = 0; slot < persons; ++slot) {
            if (bounded && !unbounded_[slot]) {
                const float estimate = rough[f * stride + slot] * inverse_count_[slot];
                const float margin = length * margin_per_length_[slot] + 1e-6f;
                // With a threshold of 0.363 and a margin of 0.01, an estimate of 0.30 is skipped,
                // while 0.36 could reach 0.37 and is scored exactly. The estimate only rules
                // persons out and never becomes a score.
                if (estimate + margin < threshold) continue;
            }
            if (vetoed(face, slot, recogniser)) continue;
            const float mean = exact_mean(face, slot);
            if (faces_match(mean, recogniser)) out.push_back({persons_[slot], mean});
        }
        // Ascending ids already: a stable sort keeps the lower id first on equal means.
        std::stable_sort(out.begin(), out.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    }
    return ranked;
}

Result<FaceReferences> read_face_references(db::Connection& db) {
    const std::vector<UsableFace> usable = TRY(read_usable_faces(db));
    // Per person, in the order the query first meets it: its pinned
    // embeddings, and all of its usable ones.
    struct Person {
        std::vector<Embedding> pinned, all;
    };
    // The map has no order of its own, so this list keeps the persons in the order they were met.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, Person> persons;
    for (const UsableFace& face : usable) {
        auto [it, fresh] = persons.try_emplace(face.person_id);
        if (fresh) order.push_back(face.person_id);
        if (face.pinned) it->second.pinned.push_back(face.embedding);
        it->second.all.push_back(face.embedding);
    }
    std::vector<PersonEmbedding> references;
    for (std::int64_t id : order) {
        const Person& p = persons[id];
        // A person with two pinned faces and five automatic ones gets two references; without the
        // pinned ones it gets all five. Automatic assignments therefore do not shift the mean of a
        // person who has pinned faces.
        for (const Embedding& e : p.pinned.empty() ? p.all : p.pinned) references.push_back({id, e});
    }
    std::vector<PersonEmbedding> rejections = TRY(read_faces_refused_for_persons(db));
    return FaceReferences(std::move(references), std::move(rejections));
}

Result<GlobalRejections> read_global_rejections(db::Connection& db) {
    GlobalRejections out;
    out.embeddings = TRY(read_faces_refused_for_all(db));
    return out;
}

}  // namespace mirelda
