// Where the grouping pass puts each free face, and how faces that fit nobody
// cluster, on hand-made vectors at and around the match threshold.

#include "faces/grouping_plan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "faces/embedding_fixtures.h"
#include "faces/face_models.h"

namespace mirelda {
namespace {

using test::at_similarity;
using test::axis;
using test::vec;

FaceRow face(std::int64_t id, std::optional<std::int64_t> person, Embedding e) {
    FaceRow f;
    f.id = id;
    f.person = person;
    f.embedding = e;
    return f;
}

std::vector<FaceAssignment> plan(const std::vector<PersonRow>& persons, const std::vector<FaceRow>& faces,
                                 const Recogniser& r = kSfaceRecogniser) {
    return plan_face_changes(faces, build_candidates(persons, faces), collect_person_rejections(faces), r);
}

TEST(GroupingPlan, AFaceJoinsAPersonFromTheMatchThresholdOn) {
    for (const Recogniser* r : {&kSfaceRecogniser, &kFrFeatureRecogniser}) {
        const float t = r->match_threshold;
        const struct {
            float similarity;
            bool joins;
        } cases[] = {
            {t, true}, {std::nextafter(t, 0.0f), false}, {std::nextafter(t, 1.0f), true}, {0.1f, false}};
        for (const auto& c : cases) {
            // A named person with two references on the first axis.
            const std::vector<PersonRow> persons = {{1, "Alice"}};
            const std::vector<FaceRow> faces = {face(1, 1, axis(0)), face(2, 1, axis(0)),
                                                face(3, std::nullopt, at_similarity(c.similarity))};
            std::vector<FaceAssignment> expected;
            if (c.joins) expected.push_back({3, 1});
            EXPECT_EQ(plan(persons, faces, *r), expected) << r->name << " " << c.similarity;
        }
    }
}

TEST(GroupingPlan, AFaceIsNeverComparedWithItself) {
    // Each of Alice's two faces is compared with the other alone (0), not with
    // itself too (a mean of 0.5): both leave her.
    const std::vector<PersonRow> persons = {{1, "Alice"}};
    EXPECT_EQ(plan(persons, {face(1, 1, axis(0)), face(2, 1, axis(1))}),
              (std::vector<FaceAssignment>{{1, std::nullopt}, {2, std::nullopt}}));
}

TEST(GroupingPlan, ANamedPersonKeepsItsOnlyFace) {
    // Nothing else of Alice to compare it with: her face stays with her, even
    // where Bruno fits it and a rejection of Alice matches it.
    FaceRow refused = face(4, 1, axis(0));
    refused.rejected = true;
    const std::vector<FaceRow> faces = {face(1, 1, axis(0)), face(2, 2, axis(0)), face(3, 2, axis(0)),
                                        refused};
    EXPECT_EQ(plan({{1, "Alice"}, {2, "Bruno"}}, faces), std::vector<FaceAssignment>{});
    // An automatic person holds no single face: it goes to Bruno.
    EXPECT_EQ(plan({{1, "Personne 1"}, {2, "Bruno"}}, faces), (std::vector<FaceAssignment>{{1, 2}}));
}

TEST(GroupingPlan, AnAutomaticPersonNeedsTwoFreeFacesToTakeFaces) {
    const std::vector<PersonRow> persons = {{1, "Personne 1"}};
    // One face of its own: no candidate; the look-alike stays without a person.
    EXPECT_EQ(plan(persons, {face(1, 1, axis(0)), face(2, std::nullopt, axis(0))}),
              (std::vector<FaceAssignment>{{1, std::nullopt}}));
    // Two: the look-alike joins, and each own face keeps the person through the other.
    EXPECT_EQ(plan(persons, {face(1, 1, axis(0)), face(2, 1, axis(0)), face(3, std::nullopt, axis(0))}),
              (std::vector<FaceAssignment>{{3, 1}}));
    // A person renamed by hand is named: one face is enough, and it keeps it.
    EXPECT_EQ(plan({{1, "Personne 01"}}, {face(1, 1, axis(0)), face(2, std::nullopt, axis(0))}),
              (std::vector<FaceAssignment>{{2, 1}}));
}

TEST(GroupingPlan, EqualScoresGoToTheLowerPersonAndAHigherMeanWins) {
    // Each keeps the one face it has.
    const std::vector<PersonRow> persons = {{1, "Alice"}, {2, "Bruno"}};
    EXPECT_EQ(plan(persons, {face(1, 2, axis(0)), face(2, 1, axis(0)), face(3, std::nullopt, axis(0))}),
              (std::vector<FaceAssignment>{{3, 1}}));
    // Bruno's mean is higher: face 3 goes to him although Alice comes first.
    EXPECT_EQ(plan(persons, {face(1, 1, at_similarity(0.5f, 1)), face(2, 2, at_similarity(0.6f, 2)),
                             face(3, std::nullopt, axis(0))}),
              (std::vector<FaceAssignment>{{3, 2}}));
}

TEST(GroupingPlan, ARejectionFromTheThresholdOnKeepsThePersonAway) {
    const float t = kSfaceRecogniser.match_threshold;
    for (const auto& [similarity, vetoed] : {std::pair{t, true}, std::pair{std::nextafter(t, 0.0f), false}}) {
        const std::vector<PersonRow> persons = {{1, "Alice"}, {2, "Bruno"}};
        FaceRow rejection = face(4, 1, at_similarity(similarity, 2));
        rejection.rejected = true;
        // Alice is closer (1.0 against 0.9), unless her rejection matches face 3.
        const std::vector<FaceRow> faces = {face(1, 1, axis(0)), face(2, 2, at_similarity(0.9f)),
                                            face(3, std::nullopt, axis(0)), rejection};
        const std::vector<FaceAssignment> expected = {{3, vetoed ? 2 : 1}};
        EXPECT_EQ(plan(persons, faces), expected) << similarity;
    }
}

TEST(GroupingPlan, PinnedFacesAloneStandForTheirPersonAndNoFlaggedFaceMoves) {
    const std::vector<PersonRow> persons = {{1, "Personne 1"}};
    FaceRow pinned = face(1, 1, axis(0));
    pinned.pinned = true;
    FaceRow rejected = face(4, std::nullopt, axis(0));
    rejected.rejected = true;
    FaceRow weak = face(5, std::nullopt, axis(0));
    weak.weak = true;
    FaceRow unusable = face(6, std::nullopt, axis(0));
    unusable.embedding.reset();
    // Face 2 is the person's but far from its pinned face: it leaves; face 3 joins.
    EXPECT_EQ(plan(persons,
                   {pinned, face(2, 1, axis(1)), face(3, std::nullopt, axis(0)), rejected, weak, unusable}),
              (std::vector<FaceAssignment>{{2, std::nullopt}, {3, 1}}));
}

TEST(GroupingPlan, AFaceOfAPersonWithoutARowGoesToTheBestMatchOrToNobody) {
    EXPECT_EQ(plan({{1, "Alice"}}, {face(1, 1, axis(0)), face(2, 9, axis(0)), face(3, 9, axis(1))}),
              (std::vector<FaceAssignment>{{2, 1}, {3, std::nullopt}}));
}

// The plain scan, literally: every candidate scored one reference at a time.
std::vector<FaceAssignment> literal_plan(const std::vector<PersonRow>& persons,
                                         const std::vector<FaceRow>& faces, const Recogniser& r) {
    const auto candidates = build_candidates(persons, faces);
    const auto rejections = collect_person_rejections(faces);
    std::vector<FaceAssignment> out;
    for (const auto& f : faces) {
        if (!is_free_face(f)) continue;
        // The one face through which a person is a candidate stays.
        bool sole = false;
        for (const auto& c : candidates) sole |= c.references.size() == 1 && c.references[0].face == f.id;
        if (sole) continue;
        std::optional<std::int64_t> best;
        float best_score = 0;
        for (const auto& c : candidates) {
            bool vetoed = false;
            for (const auto& rej : rejections) {
                if (rej.person == c.person &&
                    face_similarity(*f.embedding, rej.embedding) >= r.match_threshold) {
                    vetoed = true;
                }
            }
            if (vetoed) continue;
            float sum = 0;
            std::size_t count = 0;
            for (const auto& ref : c.references) {
                if (ref.face == f.id) continue;
                sum += face_similarity(*f.embedding, ref.embedding);
                ++count;
            }
            const float score = count == 0 ? 0.0f : sum / static_cast<float>(count);
            if (!best || score > best_score) {
                best = c.person;
                best_score = score;
            }
        }
        if (best && best_score >= r.match_threshold) {
            if (f.person != best) out.push_back({f.id, best});
        } else if (f.person) {
            out.push_back({f.id, std::nullopt});
        }
    }
    return out;
}

TEST(GroupingPlan, ScoringThroughSumsChoosesAsTheScanOfEveryReference) {
    std::mt19937 rng(7);
    std::vector<Embedding> centres;
    for (int p = 0; p < 40; ++p) centres.push_back(test::random_unit(rng));
    std::vector<PersonRow> persons;
    for (std::int64_t p = 1; p <= 40; ++p)
        persons.push_back({p, p % 3 == 0 ? "Nommé" : fmt::format("Personne {}", p)});
    std::vector<FaceRow> faces;
    std::uniform_int_distribution<int> pick(0, 39);
    for (std::int64_t id = 1; id <= 1500; ++id) {
        const int p = pick(rng);
        // Wide noise puts many faces near the threshold and near two persons.
        FaceRow f = face(id, id % 4 == 0 ? std::nullopt : std::optional<std::int64_t>(pick(rng) + 1),
                         test::noisy(centres[p], 1.1f, rng));
        f.rejected = id % 37 == 0;
        faces.push_back(f);
    }
    // Named persons of one face each, near others.
    for (std::int64_t p = 41; p <= 45; ++p) {
        persons.push_back({p, "Seule"});
        faces.push_back(face(1500 + p, p, test::noisy(centres[pick(rng)], 1.1f, rng)));
    }
    EXPECT_EQ(plan(persons, faces), literal_plan(persons, faces, kSfaceRecogniser));
}

TEST(ClusterFaces, FacesCloseFromTheThresholdOnClusterAroundTheBestConnected) {
    const float t = kSfaceRecogniser.match_threshold;
    EXPECT_EQ(cluster_faces({axis(0), at_similarity(t)}, kSfaceRecogniser),
              (std::vector<std::vector<std::size_t>>{{0, 1}}));
    EXPECT_TRUE(cluster_faces({axis(0), at_similarity(std::nextafter(t, 0.0f))}, kSfaceRecogniser).empty());
    EXPECT_TRUE(cluster_faces({axis(0)}, kSfaceRecogniser).empty());
    // 0 and 2 both meet 1, 3 meets only 2: 1 has the most neighbours and
    // takes 0 and 2 with it; 3 is left alone.
    const float h = std::sqrt(0.5f);
    const std::vector<Embedding> chain = {axis(0), vec({{0, h}, {1, h}}), axis(1),
                                          vec({{1, 0.5f}, {2, 0.8660254f}})};
    EXPECT_EQ(cluster_faces(chain, kSfaceRecogniser), (std::vector<std::vector<std::size_t>>{{1, 0, 2}}));
    // Two groups of equal size: the lower index first.
    EXPECT_EQ(cluster_faces({axis(3), axis(0), axis(3), axis(0), axis(5)}, kSfaceRecogniser),
              (std::vector<std::vector<std::size_t>>{{0, 2}, {1, 3}}));
}

TEST(GroupingPlan, AssignmentsFollowThePlanElseTheStoredPerson) {
    FaceRow weak = face(3, 1, axis(0));
    weak.weak = true;
    const std::vector<FaceRow> faces = {face(1, 1, axis(0)), face(2, std::nullopt, axis(1)), weak,
                                        face(4, 2, axis(2))};
    const auto current = current_face_assignments(faces, {{1, std::nullopt}, {4, 5}});
    EXPECT_EQ(current, (std::vector<FaceAssignment>{{1, std::nullopt}, {2, std::nullopt}, {4, 5}}));
    const auto unassigned = collect_unassigned_faces(current, faces);
    ASSERT_EQ(unassigned.size(), 2u);
    EXPECT_EQ(unassigned[0].first, 1);
    EXPECT_EQ(unassigned[1].first, 2);
    EXPECT_EQ(face_embeddings(unassigned)[1], axis(1));
    EXPECT_TRUE(collect_unassigned_faces({{9, std::nullopt}}, faces).empty());
}

}  // namespace
}  // namespace mirelda
