// The calibration of the built-in recogniser on the labelled faces of
// ../shared/corpus/faces: identities/ (two photos of each person, the person
// in the file name before "_"), same_person/london/ (the same) and
// same_person/lisa/ (one person in five photos, one of them in another
// room).  Each photo's best face goes through detection, alignment and
// features as in a face worker.  Printed: the extremes of the similarity of
// two photos of one person and of two people, and of the merge score between
// parts of one person's photos and between two people's photos; then, for a
// table of candidate thresholds, the faces grouped and judged: the pairwise
// recall (two photos of one person end in one person), the pairwise
// precision (two faces grouped in one person show one person), the persons
// that mix people and whether lisa's photos are one person.
//
// The grouping is a stand-in for the program's own: in file order each face
// joins the person whose mean similarity with it is highest when that mean
// reaches the match threshold, else it starts a new person; then, best pair
// first, persons whose mean pairwise similarity reaches the merge threshold
// merge, when at least 40 % of their face pairs match.  Weak faces stay out,
// as they do in the program.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/decode/decode.h"
#include "faces/face_analysis.h"
#include "faces/face_detection.h"
#include "faces/face_match.h"
#include "faces/face_models.h"

namespace fs = std::filesystem;
using namespace mirelda;

namespace {

struct LabelledFace {
    std::string photo;
    std::string person;
    Embedding embedding{};
};

// The label of a photo: lisa's folder is one person, other files carry the
// person before "_".
std::string person_of(const fs::path& photo) {
    if (photo.parent_path().filename() == "lisa") return "lisa";
    const std::string stem = photo.stem().string();
    return stem.substr(0, stem.find('_'));
}

std::vector<fs::path> labelled_photos(const fs::path& faces) {
    std::vector<fs::path> photos;
    for (const char* dir : {"identities", "same_person/london", "same_person/lisa"}) {
        if (!fs::is_directory(faces / dir)) bench::fail((faces / dir).string() + " is absent");
        for (const fs::directory_entry& e : fs::directory_iterator(faces / dir))
            if (e.is_regular_file() && e.path().extension() == ".jpg") photos.push_back(e.path());
    }
    std::sort(photos.begin(), photos.end());
    return photos;
}

float mean_similarity(const std::vector<LabelledFace>& faces, const std::vector<std::size_t>& a,
                      const std::vector<std::size_t>& b) {
    float sum = 0;
    for (std::size_t i : a)
        for (std::size_t j : b) sum += face_similarity(faces[i].embedding, faces[j].embedding);
    return sum / (static_cast<float>(a.size()) * static_cast<float>(b.size()));
}

// The share of face pairs of two persons that match.
float agreement(const std::vector<LabelledFace>& faces, const std::vector<std::size_t>& a,
                const std::vector<std::size_t>& b, const Recogniser& r) {
    std::size_t matching = 0;
    for (std::size_t i : a)
        for (std::size_t j : b)
            matching += faces_match(face_similarity(faces[i].embedding, faces[j].embedding), r);
    return static_cast<float>(matching) / (static_cast<float>(a.size()) * static_cast<float>(b.size()));
}

using Persons = std::vector<std::vector<std::size_t>>;

Persons group(const std::vector<LabelledFace>& faces, const Recogniser& r) {
    Persons persons;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::size_t best = persons.size();
        float best_score = 0;
        for (std::size_t p = 0; p < persons.size(); ++p) {
            const float score = mean_similarity(faces, {f}, persons[p]);
            if (best == persons.size() || score > best_score) best = p, best_score = score;
        }
        if (best < persons.size() && faces_match(best_score, r)) {
            persons[best].push_back(f);
        } else {
            persons.push_back({f});
        }
    }
    std::set<std::pair<std::size_t, std::size_t>> forbidden;
    for (;;) {
        std::size_t bi = 0, bj = 0;
        float best = 0;
        bool found = false;
        for (std::size_t i = 0; i < persons.size(); ++i)
            for (std::size_t j = i + 1; j < persons.size(); ++j) {
                if (persons[i].empty() || persons[j].empty() || forbidden.count({i, j})) continue;
                const float score = mean_similarity(faces, persons[i], persons[j]);
                if (merge_score_qualifies(score, r) && (!found || score > best))
                    bi = i, bj = j, best = score, found = true;
            }
        if (!found) break;
        if (agreement(faces, persons[bi], persons[bj], r) < 0.4f) {
            forbidden.insert({bi, bj});
            continue;
        }
        persons[bi].insert(persons[bi].end(), persons[bj].begin(), persons[bj].end());
        persons[bj].clear();
        std::erase_if(forbidden, [&](const auto& pair) {
            return pair.first == bi || pair.second == bi || pair.first == bj || pair.second == bj;
        });
    }
    std::erase_if(persons, [](const auto& p) { return p.empty(); });
    return persons;
}

struct Figures {
    double recall = 0, precision = 0;
    std::size_t persons = 0, mixed = 0;
    bool lisa_one = false;
};

Figures judge(const std::vector<LabelledFace>& faces, const Persons& persons) {
    std::vector<std::size_t> person_of_face(faces.size());
    for (std::size_t p = 0; p < persons.size(); ++p)
        for (std::size_t f : persons[p]) person_of_face[f] = p;
    std::size_t same = 0, same_together = 0, together = 0, together_same = 0;
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            const bool one_person = faces[i].person == faces[j].person;
            const bool one_group = person_of_face[i] == person_of_face[j];
            same += one_person;
            same_together += one_person && one_group;
            together += one_group;
            together_same += one_person && one_group;
        }
    Figures out;
    out.recall = same == 0 ? 1.0 : static_cast<double>(same_together) / static_cast<double>(same);
    out.precision = together == 0 ? 1.0 : static_cast<double>(together_same) / static_cast<double>(together);
    out.persons = persons.size();
    for (const auto& p : persons) {
        std::set<std::string> labels;
        for (std::size_t f : p) labels.insert(faces[f].person);
        out.mixed += labels.size() > 1;
    }
    std::set<std::size_t> lisa;
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (faces[f].person == "lisa") lisa.insert(person_of_face[f]);
    out.lisa_one = lisa.size() == 1;
    return out;
}

std::map<std::string, std::vector<std::size_t>> faces_by_person(const std::vector<LabelledFace>& faces) {
    std::map<std::string, std::vector<std::size_t>> out;
    for (std::size_t f = 0; f < faces.size(); ++f) out[faces[f].person].push_back(f);
    return out;
}

// The lowest merge score between two parts of one person's photos, over every
// split of every person: the merge threshold must let such parts merge.
float lowest_split_score(const std::vector<LabelledFace>& faces) {
    float lowest = 2;
    for (const auto& [person, members] : faces_by_person(faces)) {
        const std::size_t n = members.size();
        for (std::size_t mask = 1; mask + 1 < (std::size_t{1} << n); ++mask) {
            std::vector<std::size_t> a, b;
            for (std::size_t k = 0; k < n; ++k) (mask >> k & 1 ? a : b).push_back(members[k]);
            lowest = std::min(lowest, mean_similarity(faces, a, b));
        }
    }
    return lowest;
}

// The highest merge score between the photos of two people.
float highest_people_score(const std::vector<LabelledFace>& faces) {
    const auto by_person = faces_by_person(faces);
    float highest = -2;
    for (auto i = by_person.begin(); i != by_person.end(); ++i)
        for (auto j = std::next(i); j != by_person.end(); ++j)
            highest = std::max(highest, mean_similarity(faces, i->second, j->second));
    return highest;
}

}  // namespace

int main() {
    const fs::path corpus = fs::path(MIRELDA_CORPUS) / "faces";
    setenv("MIRELDA_ORT_DLL", MIRELDA_ORT_BESIDE_PROGRAM, 0);  // unless one is named already
    bench::check(load_onnx_runtime(), "ONNX Runtime");
    FaceModels models = bench::check(open_face_models(*onnx_runtime()), "models");
    const Recogniser& built_in = built_in_recogniser();

    std::vector<LabelledFace> faces;
    std::size_t no_face = 0, weak = 0;
    for (const fs::path& photo : labelled_photos(corpus)) {
        const std::string name = photo.lexically_relative(corpus).string();
        Result<DecodedImage> image = open_photo_upright(photo);
        if (!image) bench::fail("cannot decode " + name);
        const DetectionResult detection =
            bench::check(detect_faces(image.value(), models.yunet), "detection");
        std::optional<AnalysedFace> face;
        if (!detection.faces.empty())
            face = bench::check(analyse_face(detection.faces.front(), detection, models.sface), "features");
        if (!face) {
            std::printf("no face: %s\n", name.c_str());
            ++no_face;
        } else if (face->weak) {
            std::printf("weak face, left out: %s\n", name.c_str());
            ++weak;
        } else {
            faces.push_back({name, person_of(photo), face->embedding});
        }
    }
    std::set<std::string> people;
    for (const LabelledFace& f : faces) people.insert(f.person);
    std::printf("recogniser %.*s: %zu faces of %zu people (%zu photos without a face, %zu weak)\n",
                static_cast<int>(built_in.name.size()), built_in.name.data(), faces.size(), people.size(),
                no_face, weak);

    float lowest_same = 2, highest_other = -2;
    std::string lowest_pair, highest_pair;
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            const float s = face_similarity(faces[i].embedding, faces[j].embedding);
            const std::string pair = faces[i].photo + " " + faces[j].photo;
            if (faces[i].person == faces[j].person && s < lowest_same) lowest_same = s, lowest_pair = pair;
            if (faces[i].person != faces[j].person && s > highest_other)
                highest_other = s, highest_pair = pair;
        }
    std::printf("similarity of two photos of one person at least %.3f (%s)\n", lowest_same,
                lowest_pair.c_str());
    std::printf("similarity of photos of two people at most %.3f (%s)\n", highest_other,
                highest_pair.c_str());
    std::printf(
        "merge score: one person's photos split in two at least %.3f, two people's photos at most %.3f\n\n",
        lowest_split_score(faces), highest_people_score(faces));

    std::printf("%6s %6s %7s %9s %8s %6s %9s\n", "match", "merge", "recall", "precision", "persons", "mixed",
                "lisa one");
    std::vector<Recogniser> candidates = {kSfaceRecogniser};
    for (int m = 35; m <= 80; m += 5)
        for (int g : {m - 15, m - 10, m})
            candidates.push_back({"", static_cast<float>(m) / 100.0f, static_cast<float>(g) / 100.0f});
    for (const Recogniser& r : candidates) {
        const Figures f = judge(faces, group(faces, r));
        const bool chosen =
            r.match_threshold == built_in.match_threshold && r.merge_threshold == built_in.merge_threshold;
        std::printf("%6.3f %6.3f %7.3f %9.3f %8zu %6zu %9s%s\n", r.match_threshold, r.merge_threshold,
                    f.recall, f.precision, f.persons, f.mixed, f.lisa_one ? "yes" : "no",
                    chosen ? "  <- built in" : "");
    }
    return 0;
}
