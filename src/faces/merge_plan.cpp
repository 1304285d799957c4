/*
 * Plans greedily, in memory, which persons to join. plan_merges hands them to a Merger, which sums
 * each person's embeddings and fills a triangular table with the similarities of those sums; an
 * entry divided by both face counts is the mean over all face pairs. The loop then takes the best
 * remaining pair, checks it on samples and rejections, and bars or merges it. A merge adds table
 * entries together instead of going back to the faces, and appends moves that last_move_of_each
 * can reduce to one per person.
 */
#include "faces/merge_plan.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "faces/embedding_blocks.h"
#include "faces/parallel_rows.h"

namespace mirelda {

std::vector<Embedding> sample_embeddings(const std::vector<Embedding>& list) {
    if (list.size() <= kMergeSamples) return list;
    // For 100 embeddings the step is about 2.083, so j = 0, 1, 2 pick positions 0, 2, 4 and j = 47
    // picks 97, still inside the list.
    const float step = static_cast<float>(list.size()) / static_cast<float>(kMergeSamples);
    std::vector<Embedding> out;
    out.reserve(kMergeSamples);
    for (std::size_t j = 0; j < kMergeSamples; ++j) {
        out.push_back(list[static_cast<std::size_t>(static_cast<float>(j) * step)]);
    }
    return out;
}

namespace {

// One person at first, later a person with those it absorbed. An absorbed group keeps its slot
// with alive false, so positions in the other tables stay valid.
struct MergeGroup {
    bool alive = false;
    std::vector<std::size_t> members;
    std::int64_t id = 0;
    std::uint64_t count = 0;
    std::vector<Embedding> samples;
    std::vector<Embedding> rejections;
    bool named = false;
    bool hidden = false;
};

class Merger {
  public:
    Merger(const std::vector<MergePerson>& persons, const Recogniser& recogniser,
           const MergeProgress& progress)
        : persons_(persons), recogniser_(recogniser), progress_(progress), n_(persons.size()) {}

    // Callable once per Merger, since the moves are moved out at the end. Each turn either forbids
    // a pair or merges one.
    std::vector<PersonMove> run() {
        prepare();
        std::size_t alive = 0;
        for (const auto& g : groups_) alive += g.alive ? 1 : 0;
        forbidden_.assign(n_ * n_, false);
        best_.assign(n_, Best{});
        for (std::size_t i = 0; i < n_; ++i) refresh_row(i);
        for (std::size_t iteration = 0; iteration < kMaxMergeIterations; ++iteration) {
            std::optional<std::size_t> row;
            for (std::size_t i = 0; i < n_; ++i) {
                if (best_[i].partner && (!row || best_[i].score > best_[*row].score)) row = i;
            }
            if (!row) break;
            const std::size_t i = *row;
            const std::size_t j = *best_[i].partner;
            if (!checks_pass(groups_[i], groups_[j])) {
                forbidden_[i * n_ + j] = true;
                refresh_row(i);
                continue;
            }
            merge(i, j);
            // Absorbing a group of three appends three moves, so moves can outnumber merges; the
            // cap keeps the done count within twice the persons.
            progress_(n_ + std::min<std::uint64_t>(alive, moves_.size()));
        }
        return std::move(moves_);
    }

  private:
    struct Best {
        std::optional<std::size_t> partner;
        float score = 0;
    };

    void prepare() {
        groups_.resize(n_);
        std::vector<Embedding> sums(n_, Embedding{});
        for (std::size_t i = 0; i < n_; ++i) {
            const MergePerson& p = persons_[i];
            for (const auto& e : p.embeddings) {
                for (std::size_t c = 0; c < kEmbeddingValues; ++c) sums[i][c] += e[c];
            }
            MergeGroup& g = groups_[i];
            g.alive = !p.embeddings.empty();
            g.members = {i};
            g.id = p.id;
            g.count = p.embeddings.size();
            g.samples = sample_embeddings(p.embeddings);
            g.rejections = p.rejections;
            g.named = p.named;
            g.hidden = p.hidden;
        }
        // The pair matrix, rows spread over the cores a stretch of rows at a
        // time, so progress comes after every kMergeProgressRows-th row.
        matrix_.assign(n_ * n_, 0.0f);
        const EmbeddingBlocks blocks(sums);
        auto fill_row = [&](std::size_t i) {
            // Row i needs partners from i + 1 on. If a block had 8 lanes, i = 10 would start at
            // block 1 and read j = 11 from sims[3]; the lanes before it go unused.
            const std::size_t first_block = (i + 1) / kBlockLanes;
            std::vector<float> sims((blocks.block_count() - std::min(first_block, blocks.block_count())) *
                                    kBlockLanes);
            exact_similarities(sums[i], blocks, first_block, sims.data());
            for (std::size_t j = i + 1; j < n_; ++j) {
                const float s = sims[j - first_block * kBlockLanes];
                matrix_[i * n_ + j] = s;
            }
        };
        // Rows are taken in ascending order by every core; progress follows
        // the rows finished from the first one on, after every
        // kMergeProgressRows-th row.
        std::mutex order;
        std::vector<bool> finished(n_, false);
        std::size_t finished_below = 0;
        for_each_piece(n_, [&](std::size_t i) {
            // Runs outside the lock: a row writes just its own stretch of the matrix.
            fill_row(i);
            std::lock_guard lock(order);
            finished[i] = true;
            // If rows 0 and 2 are done, the count waits at 1; when row 1 ends it moves on to 3.
            // Reporting under the lock keeps the done counts ascending.
            while (finished_below < n_ && finished[finished_below]) {
                if (finished_below % kMergeProgressRows == 0) progress_(finished_below);
                ++finished_below;
            }
        });
    }

    // The matrix is symmetric: only the entries above the diagonal are kept.
    float& entry(std::size_t i, std::size_t j) { return matrix_[std::min(i, j) * n_ + std::max(i, j)]; }
    float entry(std::size_t i, std::size_t j) const { return matrix_[std::min(i, j) * n_ + std::max(i, j)]; }

    // Both counts must be above zero, which holds because the callers test eligibility first. An
    // entry of 3.0 between groups of 2 and 3 faces scores 3.0 / 6 = 0.5.
    float score(std::size_t i, std::size_t j) const {
        const float counts = static_cast<float>(groups_[i].count) * static_cast<float>(groups_[j].count);
        return entry(i, j) / counts;
    }
    bool eligible(std::size_t i) const { return groups_[i].alive && !groups_[i].hidden; }
    // Pair i < j may be chosen; its score is then looked at.
    bool open_pair(std::size_t i, std::size_t j) const {
        return eligible(j) && !(groups_[i].named && groups_[j].named) && !forbidden_[i * n_ + j];
    }

    // Row i's first qualifying partner j > i of highest score: with the
    // rows' best taken in row order, the same pair as one scan of all pairs.
    void refresh_row(std::size_t i) {
        Best best;
        if (eligible(i)) {
            for (std::size_t j = i + 1; j < n_; ++j) {
                if (!open_pair(i, j)) continue;
                const float s = score(i, j);
                if (!merge_score_qualifies(s, recogniser_)) continue;
                if (!best.partner || s > best.score) best = {j, s};
            }
        }
        best_[i] = best;
    }

    // Needs enough matching sample pairs and no veto from a rejected face of either side. With 3
    // and 4 samples there are 12 pairs and 5 must match: 4 / 12 is about 0.33, 5 / 12 about 0.42.
    bool checks_pass(const MergeGroup& a, const MergeGroup& b) const {
        const std::size_t pairs = a.samples.size() * b.samples.size();
        // Also keeps the means in vetoes from being divided by zero samples.
        if (pairs == 0) return false;
        std::size_t agree = 0;
        for (const auto& x : a.samples) {
            for (const auto& y : b.samples) agree += faces_match(face_similarity(x, y), recogniser_) ? 1 : 0;
        }
        if (static_cast<float>(agree) / static_cast<float>(pairs) < kMergeAgreement) return false;
        auto vetoes = [&](const MergeGroup& from, const MergeGroup& to) {
            for (const auto& r : from.rejections) {
                float sum = 0;
                for (const auto& s : to.samples) sum += face_similarity(r, s);
                if (faces_match(sum / static_cast<float>(to.samples.size()), recogniser_)) return true;
            }
            return false;
        };
        return !vetoes(a, b) && !vetoes(b, a);
    }

    void merge(std::size_t i, std::size_t j) {
        // A named group keeps its person; of two others the larger absorbs.
        const bool to_j = !groups_[i].named && (groups_[j].named || groups_[j].count > groups_[i].count);
        const std::size_t keeper = to_j ? j : i;
        const std::size_t absorbed = keeper == i ? j : i;
        MergeGroup& k = groups_[keeper];
        MergeGroup& a = groups_[absorbed];
        // Members absorbed earlier move again: A into B and then B into C gives A to B, then B to
        // C and A to C.
        for (std::size_t m : a.members) moves_.push_back({persons_[m].id, k.id});
        k.count += a.count;
        k.named = k.named || a.named;
        k.members.insert(k.members.end(), a.members.begin(), a.members.end());
        std::vector<Embedding> joined = std::move(k.samples);
        joined.insert(joined.end(), a.samples.begin(), a.samples.end());
        // Two full lists of 48 make 96, thinned with a step of 2 to 24 from each side, whatever
        // the two face counts are.
        k.samples = sample_embeddings(joined);
        k.rejections.insert(k.rejections.end(), a.rejections.begin(), a.rejections.end());
        a.alive = false;
        for (std::size_t w = 0; w < n_; ++w) {
            if (w == keeper || w == absorbed) continue;
            // Similarities to w add up just as the summed embeddings do. The absorbed group's own
            // entries go stale but are not scored again, as it is no longer alive.
            entry(keeper, w) = entry(keeper, w) + entry(absorbed, w);
        }
        for (std::size_t w = 0; w < n_; ++w) {
            for (std::size_t x : {keeper, absorbed}) {
                if (w == x) continue;
                // The keeper has new samples and rejections, so a pair that failed before may pass
                // now and gets another try.
                forbidden_[std::min(w, x) * n_ + std::max(w, x)] = false;
            }
        }
        // Only pairs with the keeper changed, and pairs with the absorbed group went.
        best_[absorbed] = Best{};
        for (std::size_t r = 0; r < n_; ++r) {
            if (r == keeper || r == absorbed) continue;
            Best& b = best_[r];
            if (b.partner == keeper || b.partner == absorbed) {
                // The row's old best involved a changed group and no runner-up is kept, so the row
                // is scanned anew.
                refresh_row(r);
            } else if (r < keeper && eligible(r) && open_pair(r, keeper)) {
                // The row's other open pairs are unchanged, so one comparison is enough; a tie
                // goes to the lower partner, as in a full scan.
                const float s = score(r, keeper);
                if (merge_score_qualifies(s, recogniser_) &&
                    (!b.partner || s > b.score || (s == b.score && keeper < *b.partner))) {
                    b = {keeper, s};
                }
            }
        }
        refresh_row(keeper);
    }

    const std::vector<MergePerson>& persons_;
    const Recogniser& recogniser_;
    const MergeProgress& progress_;
    std::size_t n_;
    std::vector<MergeGroup> groups_;
    std::vector<float> matrix_;
    std::vector<bool> forbidden_;
    std::vector<Best> best_;
    std::vector<PersonMove> moves_;
};

}  // namespace

std::vector<PersonMove> plan_merges(const std::vector<MergePerson>& persons, const Recogniser& recogniser,
                                    const MergeProgress& progress) {
    if (persons.size() < 2 || persons.size() > kMaxMergePersons) return {};
    return Merger(persons, recogniser, progress).run();
}

std::vector<PersonMove> last_move_of_each(const std::vector<PersonMove>& moves) {
    std::unordered_map<std::int64_t, std::size_t> last;
    // Later moves overwrite earlier ones, so the map ends with each person's last position. From 1
    // to 2, 2 to 3, 1 to 3 the result is 2 to 3, 1 to 3.
    for (std::size_t k = 0; k < moves.size(); ++k) last[moves[k].from] = k;
    std::vector<PersonMove> out;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        if (last[moves[k].from] == k) out.push_back(moves[k]);
    }
    return out;
}

}  // namespace mirelda
