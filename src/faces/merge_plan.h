// The reasoning of the merging of persons, apart from the catalogue: persons
// are joined pair by pair, the pair of highest mean similarity first, under
// checks on samples of their faces and on their rejections.  Pure; the
// merging phase (merging.h) reads the persons and carries out the moves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "faces/face_match.h"

namespace mirelda {

inline constexpr std::size_t kMergeSamples = 48;
inline constexpr std::size_t kMaxMergePersons = 6000;
inline constexpr std::size_t kMaxMergeIterations = 50'000;
inline constexpr std::size_t kMergeProgressRows = 64;
// The share of sample pairs that must match for two persons to merge.
inline constexpr float kMergeAgreement = 0.4f;

// One person as the merging sees it (persons in ascending id order).
struct MergePerson {
    std::int64_t id = 0;
    bool named = false;
    bool hidden = false;
    std::vector<Embedding> embeddings;  // its faces neither rejected nor weak, in face order
    std::vector<Embedding> rejections;  // its rejected faces
};

// Every face of `from` goes to `to`.
struct PersonMove {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool operator==(const PersonMove&) const = default;
};

// The list itself when it holds kMergeSamples or fewer, else kMergeSamples
// of them spread evenly from the first, in order.
std::vector<Embedding> sample_embeddings(const std::vector<Embedding>& list);

// Told the task's done count (out of twice the persons) as the work goes on.
using MergeProgress = std::function<void(std::uint64_t done)>;

// The moves of every merge, in the order made (nothing with fewer than two
// or more than kMaxMergePersons persons).
std::vector<PersonMove> plan_merges(const std::vector<MergePerson>& persons, const Recogniser& recogniser,
                                    const MergeProgress& progress);

// Each moved person's last move only, in the order of those last moves: the
// target of each is then a person that was never absorbed.
std::vector<PersonMove> last_move_of_each(const std::vector<PersonMove>& moves);

}  // namespace mirelda
