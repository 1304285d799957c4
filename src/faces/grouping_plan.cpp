/*
 * Turns rows of faces and persons into planned moves and new clusters, without touching the
 * catalogue. Persons first become candidates with reference faces, and each free face is then
 * scored against them: a quick estimate from the sum of a candidate's references rules most work
 * out, and exact means settle what stays open. The planned changes are laid over the stored
 * persons, and the faces still without one are clustered by their number of close neighbours.
 * Scoring and neighbour search run in parallel, yet results are gathered by index, so thread
 * timing does not alter their order.
 */
#include "faces/grouping_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <queue>
#include <unordered_map>

#include "faces/embedding_blocks.h"
#include "faces/mean_bound.h"
#include "faces/parallel_rows.h"

namespace mirelda {

bool is_free_face(const FaceRow& face) {
    return !face.pinned && !face.rejected && !face.weak && face.embedding.has_value();
}

std::vector<PersonRejection> collect_person_rejections(const std::vector<FaceRow>& faces) {
    std::vector<PersonRejection> out;
    for (const auto& f : faces) {
        // A rejected face keeps its person id: here it names who the face is not.
        if (f.rejected && f.person && f.embedding) out.push_back({*f.person, *f.embedding});
    }
    return out;
}

std::vector<PersonCandidate> build_candidates(const std::vector<PersonRow>& persons,
                                              const std::vector<FaceRow>& faces) {
    struct Refs {
        std::vector<ReferenceFace> pinned, free;
    };
    std::unordered_map<std::int64_t, Refs> by_person;
    for (const auto& f : faces) {
        if (!f.person || f.rejected || f.weak || !f.embedding) continue;
        auto& refs = by_person[*f.person];
        (f.pinned ? refs.pinned : refs.free).push_back({f.id, *f.embedding});
    }
    std::vector<PersonCandidate> out;
    for (const auto& p : persons) {
        auto it = by_person.find(p.id);
        if (it == by_person.end()) continue;
        auto& refs = it->second;
        if (!refs.pinned.empty()) {
            // One pinned face is enough to shut out the free ones: with 1 pinned and 30 free
            // faces, the person is judged by the pinned face alone. An automatic person with a
            // single free face is no candidate, so that face is planned away from it, to a better
            // person or to nobody, and can then join a cluster.
            out.push_back({p.id, std::move(refs.pinned)});
        } else if (is_default_person_name(p.id, p.name) ? refs.free.size() >= 2 : !refs.free.empty()) {
            out.push_back({p.id, std::move(refs.free)});
        }
    }
    return out;
}

namespace {

// The mean similarity of `face` with the candidate's references other than itself.
float exact_score(const Embedding& face, std::int64_t face_id, const PersonCandidate& candidate) {
    float sum = 0;
    std::size_t count = 0;
    for (const auto& r : candidate.references) {
        // Compared with itself, a face would raise the mean of its present person and tend to stay
        // there whatever the other references say.
        if (r.face == face_id) continue;
        sum += face_similarity(face, r.embedding);
        ++count;
    }
    // With no other reference left the score is 0, which also avoids dividing by zero.
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// Shared by the planning threads, which only read it: everything is filled in before they start.
// It holds references and pointers into the caller's candidates and rejections, so those lists
// must stay alive and unmoved while it is in use.
struct ScoringContext {
    const std::vector<PersonCandidate>& candidates;
    std::vector<std::vector<const Embedding*>> rejections;       // per candidate
    std::unordered_map<std::int64_t, std::size_t> reference_of;  // face id -> candidate
    EmbeddingBlocks sums;
    std::vector<double> norm_sums;  // per candidate: the sum of its references' lengths
    const Recogniser& recogniser;

    // One matching rejection is enough to bar the person, however high its mean: a face that
    // resembles one the person was denied is not offered to that person.
    bool vetoed(const Embedding& face, std::size_t c) const {
        for (const Embedding* r : rejections[c]) {
            if (faces_match(face_similarity(face, *r), recogniser)) return true;
        }
        return false;
    }

    // The plain scan: every candidate in order, the first highest kept.
    std::optional<std::int64_t> best_by_full_scan(const FaceRow& face) const {
        std::optional<std::size_t> best;
        float best_score = 0;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (vetoed(*face.embedding, c)) continue;
            const float s = exact_score(*face.embedding, face.id, candidates[c]);
            if (!best || s > best_score) {
                best = c;
                best_score = s;
            }
        }
        if (best && faces_match(best_score, recogniser)) return candidates[*best].person;
        return std::nullopt;
    }

    // The same choice, with the mean taken from each person's sum of
    // references first (`rough`: the face's similarity with every sum): only
    // persons whose estimate, widened by its error bound, could decide the
    // choice are scored one reference at a time.
    std::optional<std::int64_t> best_person(const FaceRow& face, const float* rough) const {
        const Embedding& e = *face.embedding;
        double norm_squared = 0;
        for (float v : e) norm_squared += double{v} * v;
        const double norm = std::sqrt(norm_squared);
        // The estimates and margins are only relied on while lengths stay under the limit. Written
        // as a negated comparison, the test also sends a NaN length to the full scan.
        if (!sums_finite || !(norm < kLargestBoundedNorm)) return best_by_full_scan(face);
        const float self = face_similarity(e, e);
        auto own = reference_of.find(face.id);
        // An index of candidates.size() stands for a face that is nobody's reference; no loop
        // index equals it.
        const std::size_t own_index = own != reference_of.end() ? own->second : candidates.size();
        const float threshold = recogniser.match_threshold;
        const auto n = static_cast<float>(norm);
        const auto n2 = static_cast<float>(norm_squared);
        struct Bound {
            std::size_t c;
            float estimate, margin;
        };
        std::vector<Bound> possible;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const float estimate = rough[c] * inverse_count[c];
            // The margin is how far the estimate may lie from the exact mean, and grows with the
            // lengths of the face and of the references. A candidate is dropped only if even its
            // upper end misses the threshold: with a threshold of 0.40, 0.38 with margin 0.03
            // stays, 0.35 with margin 0.03 goes.
            const float margin = n * margin_linear[c] + n2 * margin_square[c] + 1e-6f;
            if (estimate + margin >= threshold && c != own_index) possible.push_back({c, estimate, margin});
        }
        if (own_index < candidates.size()) {
            // The face is part of its own person's sum, so its similarity with itself is taken out
            // and the count lowered by one. A sum of 2.6 over 4 references with a self similarity
            // of 1.0 gives 1.6 / 3, about 0.53. With no other reference both values stay 0, the
            // result exact_score would give.
            const std::size_t count = candidates[own_index].references.size() - 1;
            float estimate = 0, margin = 0;
            if (count > 0) {
                estimate = (rough[own_index] - self) / static_cast<float>(count);
                margin =
                    static_cast<float>(mean_bound_factor(count) * norm * (norm_sums[own_index] + 2 * norm) /
                                           static_cast<double>(count) +
                                       1e-6);
            }
            if (estimate + margin >= threshold) possible.push_back({own_index, estimate, margin});
            // The face's own person was added last; index order is restored so that equal exact
            // scores still go to the earlier candidate.
            std::sort(possible.begin(), possible.end(),
                      [](const Bound& x, const Bound& y) { return x.c < y.c; });
        }
        // Must come before the floor is computed: a barred person with a high estimate would
        // otherwise raise the floor and push out the persons that may really take the face.
        std::erase_if(possible, [&](const Bound& b) { return vetoed(e, b.c); });
        if (possible.empty()) return std::nullopt;
        // The floor is the highest lower end among the candidates; whoever cannot reach it cannot
        // win. With 0.60, 0.57 and 0.55, each with margin 0.02, the floor is 0.58: the third ends
        // at 0.57 and is dropped, while the second reaches 0.59 and must be scored exactly against
        // the first.
        float floor = possible.front().estimate - possible.front().margin;
        for (const auto& b : possible) floor = std::max(floor, b.estimate - b.margin);
        std::erase_if(possible, [&](const Bound& b) { return b.estimate + b.margin < floor; });
        // A lone survivor whose lower end already reaches the threshold needs no exact score. If
        // the threshold lies inside its margin, the loop below decides.
        if (possible.size() == 1 && possible.front().estimate - possible.front().margin >= threshold) {
            return candidates[possible.front().c].person;
        }
        std::optional<std::size_t> best;
        float best_score = 0;
        for (const auto& b : possible) {
            const float s = exact_score(e, face.id, candidates[b.c]);
            if (!best || s > best_score) {
                best = b.c;
                best_score = s;
            }
        }
        if (best && faces_match(best_score, recogniser)) return candidates[*best].person;
        return std::nullopt;
    }

    // The per-candidate parts of the estimate and of its bound.
    void prepare_bounds() {
        sums_finite = true;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const std::size_t count = candidates[c].references.size();
            // Divides by the number of references, so each candidate must have at least one, as
            // those from build_candidates do. norm_sums must be complete by now, and a second call
            // would append to the lists instead of replacing them.
            const double k = mean_bound_factor(count) / static_cast<double>(count);
            inverse_count.push_back(1.0f / static_cast<float>(count));
            margin_linear.push_back(static_cast<float>(k * norm_sums[c]));
            margin_square.push_back(static_cast<float>(k));
            // A single person beyond the limit sends every face to the full scan: slower, but with
            // the same rule of choice.
            if (!(norm_sums[c] < kLargestBoundedNorm)) sums_finite = false;
        }
    }
    std::vector<float> inverse_count, margin_linear, margin_square;
    bool sums_finite = true;
};

}  // namespace

std::vector<FaceAssignment> plan_face_changes(const std::vector<FaceRow>& faces,
                                              const std::vector<PersonCandidate>& candidates,
                                              const std::vector<PersonRejection>& rejections,
                                              const Recogniser& recogniser) {
    ScoringContext context{candidates, {}, {}, {}, {}, recogniser};
    std::unordered_map<std::int64_t, std::size_t> index_of;
    std::vector<Embedding> sums(candidates.size(), Embedding{});
    context.rejections.resize(candidates.size());
    context.norm_sums.resize(candidates.size(), 0.0);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        index_of.emplace(candidates[c].person, c);
        for (const auto& r : candidates[c].references) {
            context.reference_of[r.face] = c;
            double length = 0;
            for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
                sums[c][i] += r.embedding[i];
                length += double{r.embedding[i]} * r.embedding[i];
            }
            context.norm_sums[c] += std::sqrt(length);
        }
    }
    for (const auto& r : rejections) {
        auto it = index_of.find(r.person);
        // Rejections of persons who are no candidates are dropped, as nothing could be assigned to
        // them anyway.
        if (it != index_of.end()) context.rejections[it->second].push_back(&r.embedding);
    }
    context.sums = EmbeddingBlocks(sums);
    context.prepare_bounds();
    // Only a named person is a candidate through a single face of its own:
    // with nothing else of the person to be compared with, that face stays,
    // rather than leave the person the user named without a face.
    auto sole_reference = [&](const FaceRow& face) {
        auto own = context.reference_of.find(face.id);
        return own != context.reference_of.end() && candidates[own->second].references.size() == 1;
    };

    // Pieces of faces over the cores; within a piece, the similarities with
    // every sum are taken for a batch of faces at once.
    constexpr std::size_t kPiece = 256;
    // Size of a batch of queries, and so the number of rows in `rough`; a piece's last batch may
    // be smaller.
    constexpr std::size_t kBatch = 16;
    // Each face's row of similarities is padded to whole blocks, so candidate c of query q is at q
    // * stride + c; stepping by the number of candidates would read another face's values.
    const std::size_t stride = context.sums.block_count() * kBlockLanes;
    // One slot per face: threads write to separate slots without a lock, and reading the slots in
    // order afterwards gives the changes in face order.
    std::vector<std::optional<FaceAssignment>> planned(faces.size());
    // The division rounds up so that the rest gets a piece too: 600 faces make 3 pieces, the last
    // covering 512 to 599.
    for_each_piece((faces.size() + kPiece - 1) / kPiece, [&](std::size_t piece) {
        std::vector<float> rough(kBatch * stride);
        std::vector<std::size_t> batch;
        std::vector<const Embedding*> queries;
        auto decide = [&] {
            rough_similarities(queries.data(), queries.size(), context.sums, rough.data(), stride);
            for (std::size_t q = 0; q < batch.size(); ++q) {
                const FaceRow& face = faces[batch[q]];
                const std::optional<std::int64_t> best = context.best_person(face, rough.data() + q * stride);
                if (best) {
                    // An entry means a change. A face of person 3 that fits 3 best gets none, one
                    // that fits 5 gets 5, and one that fits nobody gets an entry without a person,
                    // which releases it.
                    if (face.person != best) planned[batch[q]] = FaceAssignment{face.id, best};
                } else if (face.person) {
                    planned[batch[q]] = FaceAssignment{face.id, std::nullopt};
                }
            }
            batch.clear();
            queries.clear();
        };
        const std::size_t end = std::min(faces.size(), (piece + 1) * kPiece);
        for (std::size_t k = piece * kPiece; k < end; ++k) {
            if (!is_free_face(faces[k]) || sole_reference(faces[k])) continue;
            batch.push_back(k);
            queries.push_back(&*faces[k].embedding);
            if (batch.size() == kBatch) decide();
        }
        if (!batch.empty()) decide();
    });
    std::vector<FaceAssignment> out;
    for (auto& p : planned) {
        if (p) out.push_back(*p);
    }
    return out;
}

std::vector<FaceAssignment> current_face_assignments(const std::vector<FaceRow>& faces,
                                                     const std::vector<FaceAssignment>& changes) {
    // A planned "nobody" is a found entry with an empty person, distinct from a face that is not
    // in the map and keeps its stored person.
    std::unordered_map<std::int64_t, std::optional<std::int64_t>> planned;
    for (const auto& c : changes) planned[c.face] = c.person;
    std::vector<FaceAssignment> out;
    for (const auto& f : faces) {
        if (!is_free_face(f)) continue;
        auto it = planned.find(f.id);
        out.push_back({f.id, it != planned.end() ? it->second : f.person});
    }
    return out;
}

std::vector<std::pair<std::int64_t, Embedding>> collect_unassigned_faces(
    const std::vector<FaceAssignment>& assignments, const std::vector<FaceRow>& faces) {
    std::unordered_map<std::int64_t, const FaceRow*> by_id;
    for (const auto& f : faces) by_id.emplace(f.id, &f);
    std::vector<std::pair<std::int64_t, Embedding>> out;
    for (const auto& a : assignments) {
        if (a.person) continue;
        auto it = by_id.find(a.face);
        if (it == by_id.end() || !is_free_face(*it->second)) continue;
        out.emplace_back(a.face, *it->second->embedding);
    }
    return out;
}

// Keeps the order of `list`, so the indices cluster_faces returns for these embeddings are also
// valid in `list`.
std::vector<Embedding> face_embeddings(const std::vector<std::pair<std::int64_t, Embedding>>& list) {
    std::vector<Embedding> out;
    out.reserve(list.size());
    for (const auto& [id, e] : list) out.push_back(e);
    return out;
}

// Members all match the face the cluster started from, but not necessarily each other. If faces
// 0-1, 1-2 and 2-3 match, the counts are 1, 2, 2, 1; face 1 wins the tie and takes 0 and 2, and
// face 3, left with no unclustered neighbour, stays alone.
std::vector<std::vector<std::size_t>> cluster_faces(const std::vector<Embedding>& embeddings,
                                                    const Recogniser& recogniser) {
    const std::size_t n = embeddings.size();
    // Neighbours above the diagonal, row by row, over the cores.
    const EmbeddingBlocks blocks(embeddings);
    std::vector<std::vector<std::uint32_t>> upper(n);
    for_each_piece(n, [&](std::size_t k) {
        // Comparison starts at the block holding face k + 1, so `sims` begins at that block's
        // first face, which may be k or an earlier one. With 8 lanes and k = 9 it begins at face
        // 8, and face 10 is at position 2.
        const std::size_t first_block = (k + 1) / kBlockLanes;
        std::vector<float> sims((blocks.block_count() - std::min(first_block, blocks.block_count())) *
                                kBlockLanes);
        exact_similarities(embeddings[k], blocks, first_block, sims.data());
        for (std::size_t l = k + 1; l < n; ++l) {
            if (faces_match(sims[l - first_block * kBlockLanes], recogniser)) {
                upper[k].push_back(static_cast<std::uint32_t>(l));
            }
        }
    });
    // Each match was found once, from its lower index; it is entered on both sides here. Lower
    // neighbours come first and higher ones are appended, so each list is in ascending order.
    std::vector<std::vector<std::uint32_t>> neighbours(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::uint32_t l : upper[k]) neighbours[l].push_back(static_cast<std::uint32_t>(k));
    }
    for (std::size_t k = 0; k < n; ++k) {
        neighbours[k].insert(neighbours[k].end(), upper[k].begin(), upper[k].end());
        std::vector<std::uint32_t>().swap(upper[k]);
    }

    // The face with the most unclustered neighbours, the lowest index on
    // ties: a heap of (count, -index) whose stale entries are skipped.
    std::vector<std::size_t> count(n);
    std::vector<bool> clustered(n, false);
    std::priority_queue<std::pair<std::size_t, std::int64_t>> heap;
    for (std::size_t k = 0; k < n; ++k) {
        count[k] = neighbours[k].size();
        heap.emplace(count[k], -static_cast<std::int64_t>(k));
    }
    auto take = [&](std::size_t k) {
        clustered[k] = true;
        for (std::uint32_t l : neighbours[k]) {
            if (clustered[l]) continue;
            // Each lowered count is pushed as a new entry, so every unclustered face has one with
            // its current count; the older, higher ones are recognised by their mismatch when they
            // surface.
            --count[l];
            heap.emplace(count[l], -static_cast<std::int64_t>(l));
        }
    };
    std::vector<std::vector<std::size_t>> clusters;
    while (!heap.empty()) {
        const auto [c, negative] = heap.top();
        heap.pop();
        const auto k = static_cast<std::size_t>(-negative);
        if (clustered[k] || c != count[k]) continue;
        // The top valid entry has the highest count, so at 0 no unclustered faces that match each
        // other remain. Above 0 at least one neighbour is free, which gives every cluster two
        // members or more.
        if (c == 0) break;
        std::vector<std::size_t> cluster{k};
        take(k);
        for (std::uint32_t l : neighbours[k]) {
            if (clustered[l]) continue;
            cluster.push_back(l);
            take(l);
        }
        clusters.push_back(std::move(cluster));
    }
    return clusters;
}

}  // namespace mirelda
