// The grouping pass and the merging of persons at the scale of a large
// library, on synthetic unit vectors with a known grouping: one pass over
// 100,000 faces of 5,000 persons (20 faces each, 2% of them new and without
// a person), and the merging of 6,000 persons that are 3,000 people each
// split in two.  Each figure runs in a child process of its own, so that its
// peak memory is its own; beside each, the plain scan, timed on a
// part of the work and scaled up.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "bench_support.h"
#include "faces/face_models.h"
#include "faces/grouping_plan.h"
#include "faces/merge_plan.h"

namespace mirelda {
namespace {

using Clock = std::chrono::steady_clock;

// Adds Gaussian noise to `centre` and scales the result to length 1. Dividing by sqrt(128) makes
// the whole noise vector about `spread` long when there are 128 components. A centre of zeros
// leaves only noise, hence a random direction. With a unit centre and spread 0.5, two results have
// a dot product near 1 / (1 + 0.25) = 0.8.
Embedding noisy(const Embedding& centre, float spread, std::mt19937& rng) {
    std::normal_distribution<float> noise(0.0f, 1.0f);
    Embedding e{};
    double length = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        e[i] = centre[i] + spread * noise(rng) / std::sqrt(128.0f);
        length += double{e[i]} * e[i];
    }
    // `length` holds the sum of squares up to here, hence the root.
    for (auto& v : e) v = static_cast<float>(v / std::sqrt(length));
    return e;
}

// Runs `body` in a child; prints its line with the child's peak memory.
void measured(const char* what, const std::function<void()>& body) {
    // The child inherits a copy of the stdio buffer, so text still waiting in it would be printed
    // twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        body();
        std::fflush(stdout);
        // _exit skips the exit handlers and the flushing of stdio, which is why the child flushes
        // by hand first.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage with RUSAGE_CHILDREN would give the
    // largest peak among all children waited for so far.
    wait4(child, &status, 0, &usage);
    // Linux reports ru_maxrss in KiB.
    std::printf("  %s: peak memory %.0f MB\n", what, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

// The plain scoring of one face: every candidate, one reference at a time.
std::optional<std::int64_t> literal_best(const FaceRow& f, const std::vector<PersonCandidate>& candidates,
                                         const Recogniser& r) {
    std::optional<std::int64_t> best;
    float best_score = 0;
    for (const auto& c : candidates) {
        float sum = 0;
        std::size_t count = 0;
        for (const auto& ref : c.references) {
            // A face that is itself a reference would match itself perfectly and favour the person
            // it already has.
            if (ref.face == f.id) continue;
            sum += face_similarity(*f.embedding, ref.embedding);
            ++count;
        }
        // A candidate with no reference besides this face scores 0.
        const float s = count ? sum / static_cast<float>(count) : 0.0f;
        // The first candidate is taken whatever its score, even a negative one; after that only a
        // strictly higher score wins, so a tie keeps the earlier person.
        if (!best || s > best_score) {
            best = c.person;
            best_score = s;
        }
    }
    // The threshold is applied once, to the winner: below it the face gets no person.
    return best && best_score >= r.match_threshold ? best : std::nullopt;
}

void grouping_figure(const Recogniser& r) {
    // The fixed seed repeats the same faces on each run, provided the order of the draws stays as
    // it is.
    std::mt19937 rng(1);
    constexpr int kPersons = 5000, kFacesEach = 20;
    std::vector<PersonRow> persons;
    std::vector<FaceRow> faces;
    std::uniform_int_distribution<int> percent(0, 99);
    for (int p = 0; p < kPersons; ++p) {
        const Embedding centre = noisy(Embedding{}, 1.0f, rng);
        persons.push_back({p + 1, default_person_name(p + 1)});
        for (int k = 0; k < kFacesEach; ++k) {
            FaceRow f;
            f.id = static_cast<std::int64_t>(faces.size()) + 1;
            // Draws run from 0 to 99, so 0 and 1 leave a face without a person: about 2,000 of the
            // 100,000.
            if (percent(rng) >= 2) f.person = p + 1;
            f.embedding = noisy(centre, 0.5f, rng);
            faces.push_back(f);
        }
    }
    // The persons and faces are built before the fork, so the child finds them ready and their
    // making is not timed.
    measured("one pass over 100,000 faces", [&] {
        const auto start = Clock::now();
        const auto candidates = build_candidates(persons, faces);
        const auto changes = plan_face_changes(faces, candidates, collect_person_rejections(faces), r);
        const double scored = bench::seconds_since(start);
        // Clustering must see the state after the planned changes: only faces that scoring left
        // without a person go into it.
        auto assignments = current_face_assignments(faces, changes);
        const auto unassigned = collect_unassigned_faces(assignments, faces);
        const auto clusters = cluster_faces(face_embeddings(unassigned), r);
        const double total = bench::seconds_since(start);
        std::printf(
            "grouping pass: %.2f s (scoring %.2f s, %zu changes; clustering %zu faces into %zu persons)\n",
            total, scored, changes.size(), unassigned.size(), clusters.size());
        const auto literal_start = Clock::now();
        constexpr std::size_t kSample = 200;
        std::size_t agree = 0;
        for (std::size_t k = 0; k < kSample; ++k) {
            // The stride is 100,000 / 200 = 500, which takes faces 0, 500, 1,000 and so on, spread
            // over the whole library instead of its first persons.
            const FaceRow& f = faces[k * (faces.size() / kSample)];
            const auto best = literal_best(f, candidates, r);
            const auto planned = std::find_if(changes.begin(), changes.end(),
                                              [&](const FaceAssignment& a) { return a.face == f.id; });
            // A face without a planned change keeps its present person. Two empty choices compare
            // equal, so agreeing on no person counts too.
            agree += (planned != changes.end() ? planned->person : f.person) == best ? 1 : 0;
        }
        // Scales the sample to all faces, here by 100,000 / 200 = 500: 0.1 s measured becomes 50
        // s.
        const double literal =
            bench::seconds_since(literal_start) * static_cast<double>(faces.size()) / kSample;
        std::printf("  literal scoring, one core (from %zu faces): %.0f s; same choice for %zu of %zu\n",
                    kSample, literal, agree, kSample);
    });
    measured("clustering 20,000 faces without a person", [&] {
        std::vector<Embedding> all;
        // The first 20,000 faces come from the first 1,000 persons, so 1,000 is the true number of
        // groups to compare the printed count with.
        for (std::size_t k = 0; k < 20'000; ++k) all.push_back(*faces[k].embedding);
        const auto start = Clock::now();
        const auto clusters = cluster_faces(all, r);
        std::printf("clustering 20,000 new faces: %.2f s, %zu persons\n", bench::seconds_since(start),
                    clusters.size());
    });
}

void merging_figure(const Recogniser& r) {
    std::mt19937 rng(2);
    std::vector<MergePerson> persons;
    for (int people = 0; people < 3000; ++people) {
        const Embedding centre = noisy(Embedding{}, 1.0f, rng);
        // Both halves draw their ten embeddings around one centre and get neighbouring ids, 1 and
        // 2 for the first pair, so a perfect plan joins 3,000 pairs.
        for (int half = 0; half < 2; ++half) {
            MergePerson p;
            p.id = static_cast<std::int64_t>(persons.size()) + 1;
            for (int k = 0; k < 10; ++k) p.embeddings.push_back(noisy(centre, 0.5f, rng));
            persons.push_back(std::move(p));
        }
    }
    measured("merging 6,000 persons", [&] {
        const auto start = Clock::now();
        const auto moves = plan_merges(persons, r, [](std::uint64_t) {});
        const double took = bench::seconds_since(start);
        std::printf("merging phase: %.2f s, %zu moves\n", took, moves.size());
        // The plain choice of pair scans every pair at every iteration: time
        // one such scan over a matrix of this size.
        const std::size_t n = persons.size();
        // 6,000 × 6,000 floats take 144 MB; they are allocated and filled before the scan's clock
        // starts.
        std::vector<float> matrix(n * n, 0.1f);
        const auto scan_start = Clock::now();
        // volatile keeps the compiler from dropping a scan whose result is otherwise hardly used.
        volatile float best = 0;
        // Visits each unordered pair once: 6,000 × 5,999 / 2 = 17,997,000 pairs.
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                // The two factors stand for group sizes, so that each pair costs a multiplication
                // and a division, as a mean over summed similarities would.
                const float s = matrix[i * n + j] / (static_cast<float>(i + 1) * static_cast<float>(j + 1));
                if (s >= r.merge_threshold && s > best) best = s;
            }
        }
        const double scan = bench::seconds_since(scan_start);
        // One scan for each move and a last one that finds nothing left to merge: 3,000 moves make
        // 3,001 scans. The final argument prints nothing either way and only reads `best`.
        std::printf("  literal pair choice: %.3f s a scan, about %.0f s for %zu iterations%s\n", scan,
                    scan * static_cast<double>(moves.size() + 1), moves.size() + 1, best > 1 ? "" : "");
    });
}

}  // namespace
}  // namespace mirelda

int main() {
    const mirelda::Recogniser& r = mirelda::built_in_recogniser();
    // The name is printed by its length, so it need not end in a null character.
    // hardware_concurrency may return 0 when the number is unknown.
    std::printf("recogniser %.*s (match %.3f, merge %.3f), %u cores\n", static_cast<int>(r.name.size()),
                r.name.data(), r.match_threshold, r.merge_threshold, std::thread::hardware_concurrency());
    mirelda::grouping_figure(r);
    mirelda::merging_figure(r);
    return 0;
}
