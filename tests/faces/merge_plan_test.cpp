// Which persons the merging joins, into which keeper, on hand-made vectors
// at and around its thresholds.

#include "faces/merge_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "faces/embedding_fixtures.h"
#include "faces/face_models.h"

namespace mirelda {
namespace {

using test::at_similarity;
using test::axis;
using test::vec;

using Moves = std::vector<PersonMove>;

// Runs plan_merges on small sets of hand-made persons and compares the moves it returns, order
// included, with the moves worked out by hand. In a move the absorbed person comes first and the
// keeper second. A pair joins when its mean similarity, the agreement of its samples and the
// rejections of both sides allow it, and the threshold tests put a value on a limit and then just
// below it. literal_merges carries out the same rules as a slow reference, which a test on random
// persons compares with the real plan. Persons are listed by ascending id, so the earlier index is
// also the lower id when sizes tie.
MergePerson person(std::int64_t id, std::vector<Embedding> embeddings, bool named = false) {
    MergePerson p;
    p.id = id;
    p.named = named;
    p.embeddings = std::move(embeddings);
    return p;
}

// The empty callback drops the progress reports. The moves come back raw, so a person whose keeper
// is itself absorbed later appears more than once, until last_move_of_each reduces them.
Moves merges(const std::vector<MergePerson>& persons, const Recogniser& r = kSfaceRecogniser) {
    return plan_merges(persons, r, [](std::uint64_t) {});
}

// Each vector carries its own index in component 0, so the test can read back which ones were
// taken. Above 48 the first is always among them and the last never is.
TEST(SampleEmbeddings, FortyEightOrFewerStayAllElseFortyEightSpreadFromTheFirst) {
    std::vector<Embedding> list;
    for (std::size_t k = 0; k < 100; ++k) list.push_back(vec({{0, static_cast<float>(k)}}));
    for (std::size_t n : {0, 1, 48}) {
        const std::vector<Embedding> few(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(sample_embeddings(few), few);
    }
    for (std::size_t n : {49, 100}) {
        const std::vector<Embedding> many(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
        const auto samples = sample_embeddings(many);
        ASSERT_EQ(samples.size(), 48u);
        // The step has to stay fractional: a whole-number division would give 1 for 49 and 2 for
        // 100, and the samples would not spread over the list.
        const float step = static_cast<float>(n) / 48.0f;
        for (std::size_t j = 0; j < 48; ++j) {
            EXPECT_EQ(samples[j][0],
                      static_cast<float>(static_cast<std::size_t>(static_cast<float>(j) * step)));
        }
    }
    // The step is 100 / 48 = 2.083, and 47 × 2.083 = 97.9 is cut to 97. For 49 it is 1.021, and
    // 47.98 is cut to 47.
    EXPECT_EQ(sample_embeddings(list)[47][0], 97.0f);
    EXPECT_EQ(sample_embeddings(std::vector<Embedding>(list.begin(), list.begin() + 49))[47][0], 47.0f);
}

// Two persons holding copies of e score 1 and agree fully, so there the result depends on the
// choice of keeper or on an exclusion alone.
TEST(MergePlan, KeepersAreTheNamedPersonElseTheLargerElseTheLower) {
    const Embedding e = axis(0);
    EXPECT_EQ(merges({person(1, {e}), person(2, {e})}), (Moves{{2, 1}}));
    EXPECT_EQ(merges({person(1, {e}), person(2, {e, e})}), (Moves{{1, 2}}));
    EXPECT_EQ(merges({person(1, {e}), person(2, {e}, true)}), (Moves{{1, 2}}));
    EXPECT_EQ(merges({person(1, {e, e}, true), person(2, {e})}), (Moves{{2, 1}}));
    // Two named persons stay apart even at a perfect score.
    EXPECT_TRUE(merges({person(1, {e}, true), person(2, {e}, true)}).empty());
    MergePerson hidden = person(2, {e});
    hidden.hidden = true;
    EXPECT_TRUE(merges({person(1, {e}), hidden}).empty());
    // A rejection is not a face: without embeddings a person has no mean to compare and takes no
    // part.
    MergePerson only_rejections = person(2, {});
    only_rejections.rejections = {vec({{5, 1.0f}})};
    EXPECT_TRUE(merges({person(1, {e}), only_rejections}).empty());
    EXPECT_TRUE(merges({person(1, {e})}).empty());
    EXPECT_TRUE(merges({person(1, {e}), person(2, {axis(1)})}).empty());
}

// The step to the neighbouring float with nextafter shows that the limit itself is included, for
// each recogniser with its own threshold.
TEST(MergePlan, AMeanSimilarityFromTheMergeThresholdOnQualifies) {
    for (const Recogniser* r : {&kSfaceRecogniser, &kFrFeatureRecogniser}) {
        const float m = r->merge_threshold;
        // Persons (e, e) and (e, w): every sample pair of e matches, so the
        // agreement is 0.5, and the score is (1 + w₀) / 2 exactly.
        for (const auto& [score, merged] : {std::pair{m, true}, std::pair{std::nextafter(m, 0.0f), false}}) {
            const Embedding w = at_similarity(2.0f * score - 1.0f);
            EXPECT_EQ(merges({person(1, {axis(0), axis(0)}), person(2, {axis(0), w})}, *r),
                      (merged ? Moves{{2, 1}} : Moves{}))
                << r->name << " " << score;
        }
    }
}

TEST(MergePlan, SampleAgreementFromFourTenthsOnPasses) {
    const Embedding e = axis(0);
    // 2 matching pairs of 5, then of 6 (the scores 0.4 and 0.33 both qualify).
    EXPECT_EQ(merges({person(1, {e}), person(2, {e, e, axis(1), axis(2), axis(3)})}), (Moves{{1, 2}}));
    // The score 2 / 6 is enough, but the agreement is also 2 / 6 = 0.33, below 0.4, so the pair is
    // refused on agreement alone.
    EXPECT_TRUE(merges({person(1, {e}), person(2, {e, e, axis(1), axis(2), axis(3), axis(4)})}).empty());
}

// Both persons hold the same face, so nothing but the rejection can stop them. It is placed on
// each side in turn because the keeper's and the absorbed person's rejections both count.
TEST(MergePlan, ARejectionFromTheMatchThresholdOnVetoes) {
    const float t = kSfaceRecogniser.match_threshold;
    for (const auto& [similarity, vetoed] : {std::pair{t, true}, std::pair{std::nextafter(t, 0.0f), false}}) {
        for (bool on_second : {false, true}) {
            MergePerson a = person(1, {axis(0)});
            MergePerson b = person(2, {axis(0)});
            (on_second ? b : a).rejections = {at_similarity(similarity, 3)};
            EXPECT_EQ(merges({a, b}), (vetoed ? Moves{} : Moves{{2, 1}})) << similarity << " " << on_second;
        }
    }
}

TEST(MergePlan, AVetoedPairIsTriedAgainOnceOneSideHasGrown) {
    // Alice rejects a face like p: she cannot take person 2 alone; once
    // person 3 (h) has joined person 2, her rejection's mean falls below the
    // threshold and she takes both.
    MergePerson alice = person(1, {axis(0)}, true);
    // Against p the rejection gives 0.64 - 0.12 = 0.52 and vetoes. Against h it gives 0.16 - 0.196
    // = -0.036, so the mean over both is about 0.24.
    alice.rejections = {vec({{0, 0.8f}, {1, -0.2f}, {2, 0.5656854f}})};
    const Embedding p = vec({{0, 0.8f}, {1, 0.6f}});
    const Embedding h = vec({{0, 0.2f}, {1, 0.9797959f}});
    // Alice and p score 0.8 and are tried first, then p and h join at about 0.75. The joined
    // person scores (0.8 + 0.2) / 2 = 0.5 with Alice, and one of its two samples matches her, an
    // agreement of 0.5.
    const auto raw = merges({alice, person(2, {p}), person(3, {h})});
    EXPECT_EQ(raw, (Moves{{3, 2}, {2, 1}, {3, 1}}));
    EXPECT_EQ(last_move_of_each(raw), (Moves{{2, 1}, {3, 1}}));
}

TEST(MergePlan, ChainsOfMergesEndInAPersonNeverAbsorbed) {
    const Embedding e = axis(0);
    const auto raw = merges({person(1, {e}), person(2, {e}), person(3, {e, e, e})});
    // All scores are 1, so the first pair joins first and person 1 keeps 2. Person 3 then has
    // three faces against two and absorbs both, which moves person 2 a second time.
    EXPECT_EQ(raw, (Moves{{2, 1}, {1, 3}, {2, 3}}));
    EXPECT_EQ(last_move_of_each(raw), (Moves{{1, 3}, {2, 3}}));
}

// The merging as the plain scan does it: every open pair of the matrix at every
// iteration.
Moves literal_merges(const std::vector<MergePerson>& persons, const Recogniser& r) {
    struct G {
        bool alive;
        std::vector<std::size_t> members;
        std::uint64_t count;
        std::vector<Embedding> samples, rejections;
        bool named, hidden;
    };
    const std::size_t n = persons.size();
    std::vector<G> g;
    // The similarity of two sums is the sum of the similarities of all their pairs, so dividing it
    // by both counts gives the mean without visiting each pair.
    std::vector<Embedding> sums(n, Embedding{});
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& e : persons[i].embeddings) {
            for (std::size_t c = 0; c < e.size(); ++c) sums[i][c] += e[c];
        }
        g.push_back({!persons[i].embeddings.empty(),
                     {i},
                     persons[i].embeddings.size(),
                     sample_embeddings(persons[i].embeddings),
                     persons[i].rejections,
                     persons[i].named,
                     persons[i].hidden});
    }
    std::vector<float> m(n * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j)
            m[i * n + j] = m[j * n + i] = face_similarity(sums[i], sums[j]);
    }
    std::vector<std::pair<std::size_t, std::size_t>> forbidden;
    Moves moves;
    // Each turn either joins two groups or forbids one pair, and the loop ends early once no open
    // pair qualifies.
    for (int it = 0; it < 50000; ++it) {
        std::optional<std::pair<std::size_t, std::size_t>> best;
        float best_score = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!g[i].alive || g[i].hidden) continue;
            for (std::size_t j = i + 1; j < n; ++j) {
                if (!g[j].alive || g[j].hidden || (g[i].named && g[j].named)) continue;
                if (std::find(forbidden.begin(), forbidden.end(), std::pair{i, j}) != forbidden.end())
                    continue;
                const float s =
                    m[i * n + j] / (static_cast<float>(g[i].count) * static_cast<float>(g[j].count));
                if (s < r.merge_threshold) continue;
                // The strict comparison leaves equal scores with the first pair in row order. The
                // plan must break ties in the same way, or its moves would come in another order.
                if (!best || s > best_score) {
                    best = {i, j};
                    best_score = s;
                }
            }
        }
        if (!best) break;
        const auto [i, j] = *best;
        std::size_t agree = 0;
        for (const auto& a : g[i].samples) {
            for (const auto& b : g[j].samples) agree += face_similarity(a, b) >= r.match_threshold ? 1 : 0;
        }
        const std::size_t pairs = g[i].samples.size() * g[j].samples.size();
        bool pass = pairs > 0 && static_cast<float>(agree) / static_cast<float>(pairs) >= 0.4f;
        // Each side's rejections are averaged over the other side's samples, and a single mean at
        // the match threshold is enough for a veto.
        for (auto [x, y] : {std::pair{i, j}, std::pair{j, i}}) {
            for (const auto& rej : g[x].rejections) {
                float sum = 0;
                for (const auto& s : g[y].samples) sum += face_similarity(rej, s);
                if (pass && sum / static_cast<float>(g[y].samples.size()) >= r.match_threshold) pass = false;
            }
        }
        if (!pass) {
            forbidden.push_back({i, j});
            continue;
        }
        // Both cannot be named here, since the scan skips such pairs. On equal counts i stays, the
        // earlier person.
        const std::size_t k = g[i].named ? i : g[j].named ? j : (g[j].count > g[i].count ? j : i);
        const std::size_t a = k == i ? j : i;
        // The members include persons absorbed earlier, so each of them gets a new move to the
        // present keeper.
        for (std::size_t mem : g[a].members) moves.push_back({persons[mem].id, persons[k].id});
        g[k].count += g[a].count;
        g[k].named = g[k].named || g[a].named;
        g[k].members.insert(g[k].members.end(), g[a].members.begin(), g[a].members.end());
        auto joined = g[k].samples;
        joined.insert(joined.end(), g[a].samples.begin(), g[a].samples.end());
        // The joined list is thinned to 48 again, keeper's samples first, while count keeps the
        // full number of faces for the mean.
        g[k].samples = sample_embeddings(joined);
        g[k].rejections.insert(g[k].rejections.end(), g[a].rejections.begin(), g[a].rejections.end());
        g[a].alive = false;
        for (std::size_t w = 0; w < n; ++w) {
            if (w == k || w == a) continue;
            // Sums add up, so the keeper's new row is its old one plus the absorbed one. Both
            // halves of the matrix are written because later reads use either order.
            m[k * n + w] = m[w * n + k] = m[k * n + w] + m[a * n + w];
        }
        // The keeper's samples, count and rejections have changed, so an earlier refusal no longer
        // holds and its pairs are open again.
        std::erase_if(forbidden, [&](const auto& p) {
            return p.first == k || p.second == k || p.first == a || p.second == a;
        });
    }
    return moves;
}

// The fixed seed repeats the same persons on each run. Sizes from 0 to 5 include persons without
// faces, and separate draws make some named, hidden or holding a rejection, so the rules meet in
// one plan.
TEST(MergePlan, KeepingEachRowsBestChoosesAsTheScanOfEveryPair) {
    std::mt19937 rng(11);
    std::vector<Embedding> centres;
    for (int c = 0; c < 25; ++c) centres.push_back(test::random_unit(rng));
    std::uniform_int_distribution<int> pick(0, 24), size(0, 5), coin(0, 9);
    std::vector<MergePerson> persons;
    for (std::int64_t id = 1; id <= 120; ++id) {
        const int c = pick(rng);
        std::vector<Embedding> faces;
        const int count = size(rng);
        for (int k = 0; k < count; ++k) {
            // Some persons hold exact copies, so that equal scores occur.
            faces.push_back(coin(rng) < 3 ? centres[c] : test::noisy(centres[c], 0.9f, rng));
        }
        MergePerson p = person(id, faces, coin(rng) == 0);
        p.hidden = coin(rng) == 1;
        if (coin(rng) == 2) p.rejections = {test::noisy(centres[pick(rng)], 0.5f, rng)};
        persons.push_back(p);
    }
    const auto moves = merges(persons);
    // Two empty plans would also be equal, so this makes sure that the comparison covers real
    // moves.
    EXPECT_FALSE(moves.empty());
    EXPECT_EQ(moves, literal_merges(persons, kSfaceRecogniser));
}

// All 6001 persons share one face and would otherwise join. The callback must stay silent too, so
// the plan gives up before its first report.
TEST(MergePlan, MoreThanSixThousandPersonsMergeNothing) {
    std::vector<MergePerson> persons;
    for (std::int64_t id = 1; id <= 6001; ++id) persons.push_back(person(id, {axis(0)}));
    bool told = false;
    EXPECT_TRUE(plan_merges(persons, kSfaceRecogniser, [&](std::uint64_t) { told = true; }).empty());
    EXPECT_FALSE(told);
}

TEST(MergePlan, ProgressComesEverySixtyFourRowsThenWithEveryMove) {
    std::vector<MergePerson> persons;
    // Two alike persons, then persons without faces (dead from the start).
    for (std::int64_t id = 1; id <= 130; ++id) {
        persons.push_back(person(id, id <= 2 ? std::vector<Embedding>{axis(0)} : std::vector<Embedding>{}));
    }
    std::vector<std::uint64_t> done;
    plan_merges(persons, kSfaceRecogniser, [&](std::uint64_t d) { done.push_back(d); });
    // Rows report at 0, 64 and 128, dead ones counted too. The single move then adds one to the
    // 130 rows, which gives 131.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{0, 64, 128, 131}));
}

}  // namespace
}  // namespace mirelda
