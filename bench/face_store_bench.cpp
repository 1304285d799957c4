// Storing one photo's faces against 100,000 references (2,000 persons of 50
// references, 200 rejections for persons, 50 for everyone): the choosing of
// the persons as first written (each candidate's mean by its own scan of the
// references, dot products summed in order) beside the one pass over the
// references for all of the photo's faces, then the whole storing (rows,
// 220 × 220 images, covers, the mark) of 3-face photos in a temporary
// library: with the images made under the catalogue lock, and with them
// prepared before it (the part that a worker holds the lock for printed
// apart), in a catalogue whose persons have no stored faces yet and in one
// where each has 50, as covers read them.  Prints milliseconds per photo.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "faces/embedding_blob.h"
#include "faces/face_store.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

constexpr int kPersons = 2000;
constexpr int kPerPerson = 50;
constexpr int kFacesPerPhoto = 3;
constexpr int kPhotos = 60;

Embedding random_unit(std::mt19937& random) {
    std::normal_distribution<float> normal;
    Embedding e{};
    float length = 0;
    for (float& v : e) {
        v = normal(random);
        length += v * v;
    }
    for (float& v : e) v /= std::sqrt(length);
    return e;
}

// A face near `centre`: most of its length along it.
Embedding near(const Embedding& centre, std::mt19937& random) {
    Embedding noise = random_unit(random);
    Embedding e{};
    float length = 0;
    for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
        e[i] = 0.8f * centre[i] + 0.6f * noise[i];
        length += e[i] * e[i];
    }
    for (float& v : e) v /= std::sqrt(length);
    return e;
}

float similarity_in_order(const Embedding& a, const Embedding& b) {
    float sum = 0;
    for (std::size_t i = 0; i < kEmbeddingValues; ++i) sum += a[i] * b[i];
    return sum;
}

// The choice as first written: per candidate, a scan of the rejections and one of the references.
std::int64_t choose_per_candidate(const FaceReferences& refs, const Embedding& face, const Recogniser& r) {
    std::vector<std::int64_t> persons;
    for (const PersonEmbedding& p : refs.references()) persons.push_back(p.person_id);
    std::sort(persons.begin(), persons.end());
    persons.erase(std::unique(persons.begin(), persons.end()), persons.end());
    std::int64_t best = 0;
    float best_score = -2;
    bool have = false;
    for (std::int64_t person : persons) {
        bool vetoed = false;
        for (const PersonEmbedding& rej : refs.rejections()) {
            if (rej.person_id == person && similarity_in_order(face, rej.embedding) >= r.match_threshold)
                vetoed = true;
        }
        if (vetoed) continue;
        float sum = 0;
        int count = 0;
        for (const PersonEmbedding& p : refs.references()) {
            if (p.person_id != person) continue;
            sum += similarity_in_order(face, p.embedding);
            ++count;
        }
        const float score = sum / static_cast<float>(count);
        if (!have || score > best_score) {
            best = person;
            best_score = score;
            have = true;
        }
    }
    return have && best_score >= r.match_threshold ? best : 0;
}

int run() {
    const Recogniser& recogniser = kSfaceRecogniser;
    std::mt19937 random(20240501);
    std::vector<Embedding> centres;
    std::vector<PersonEmbedding> references, rejections;
    for (int p = 1; p <= kPersons; ++p) centres.push_back(random_unit(random));
    // The persons' references interleaved, as the catalogue's row order leaves them.
    for (int k = 0; k < kPerPerson; ++k) {
        for (int p = 1; p <= kPersons; ++p) references.push_back({p, near(centres[p - 1], random)});
    }
    for (int p = 1; p <= 200; ++p) rejections.push_back({p * 7, random_unit(random)});
    Locked<FaceReferences> refs(FaceReferences(std::move(references), std::move(rejections)));
    Locked<GlobalRejections> global;
    for (int i = 0; i < 50; ++i) global.lock()->embeddings.push_back(random_unit(random));

    std::vector<std::vector<AnalysedFace>> photos(kPhotos);
    for (auto& faces : photos) {
        for (int f = 0; f < kFacesPerPhoto; ++f) {
            AnalysedFace face;
            face.embedding = f == 2 ? random_unit(random) : near(centres[random() % kPersons], random);
            face.score = 0.9f;
            face.side = 160;
            face.image.width = face.image.height = 160;
            face.image.pixels.resize(160 * 160 * 3);
            for (auto& b : face.image.pixels) b = static_cast<std::uint8_t>(random());
            faces.push_back(std::move(face));
        }
    }

    // Choosing the persons only.
    const int kChoosePhotos = 3;
    auto t = std::chrono::steady_clock::now();
    std::vector<std::int64_t> before;
    for (int p = 0; p < kChoosePhotos; ++p) {
        for (const AnalysedFace& f : photos[p])
            before.push_back(choose_per_candidate(*refs.lock(), f.embedding, recogniser));
    }
    const double before_ms = bench::seconds_since(t) * 1000 / kChoosePhotos;
    t = std::chrono::steady_clock::now();
    std::vector<std::int64_t> after;
    for (int p = 0; p < kPhotos; ++p) {
        std::vector<Embedding> e;
        for (const AnalysedFace& f : photos[p]) e.push_back(f.embedding);
        auto ranked = refs.lock()->rank_candidates(e, recogniser);
        if (p < kChoosePhotos) {
            for (const auto& r : ranked) after.push_back(r.empty() ? 0 : r.front().person_id);
        }
    }
    const double after_ms = bench::seconds_since(t) * 1000 / kPhotos;
    t = std::chrono::steady_clock::now();
    for (int p = 0; p < kPhotos; ++p) {
        const std::vector<Embedding> one{photos[p][0].embedding};
        (void)refs.lock()->rank_candidates(one, recogniser);
    }
    const double one_face_ms = bench::seconds_since(t) * 1000 / kPhotos;
    if (before != after) bench::fail("the two ways of choosing disagree");

    // The whole storing in a temporary library.
    const fs::path root = fs::temp_directory_path() / fmt::format("face-store-bench-{}", ::getpid());
    bench::check(ensure_library_layout(root), "library");
    db::Connection db = bench::check(db::open_catalog(db::catalog_path(root)), "catalogue");
    bench::check(db.execute_batch("BEGIN"), "begin");
    for (int p = 1; p <= kPersons; ++p)
        bench::check(db.execute("INSERT INTO face_person (id, name) VALUES (?1, ?2)", p,
                                fmt::format("Personne {}", p)),
                     "person");
    std::vector<std::int64_t> media;
    constexpr int kRuns = 4;
    // One more photo holds the persons' stored faces.
    for (int i = 0; i <= kRuns * kPhotos; ++i) {
        NewMedia m;
        m.content_hash = fmt::format("{:064x}", i);
        m.name = fmt::format("IMG_{:04}.jpg", i);
        m.rel_path = "À trier/" + m.name;
        m.kind = "photo";
        m.taken_at = m.imported_at = "2025-01-01T00:00:00";
        m.unsorted = true;
        media.push_back(bench::check(insert_media(db, std::move(m)), "media"));
    }
    bench::check(db.execute_batch("COMMIT"), "commit");
    struct Storing {
        double whole_ms = 0, locked_ms = 0;
    };
    // Run `run` stores photos media[run × kPhotos...]; prepared or not.
    auto store_all = [&](int run, bool prepared) {
        Storing out;
        const auto start = std::chrono::steady_clock::now();
        double locked = 0;
        for (int i = 0; i < kPhotos; ++i) {
            const std::int64_t id = media[static_cast<std::size_t>(run * kPhotos + i)];
            if (!prepared) {
                bench::check(store_photo_faces(db, root, id, photos[i], refs, global, recogniser), "store");
                continue;
            }
            PreparedFaceImages images = prepare_face_images(root, photos[i]);
            const auto held = std::chrono::steady_clock::now();
            bench::check(store_photo_faces(db, root, id, photos[i], images, refs, global, recogniser),
                         "store");
            locked += bench::seconds_since(held);
        }
        out.whole_ms = bench::seconds_since(start) * 1000 / kPhotos;
        out.locked_ms = (prepared ? locked : bench::seconds_since(start)) * 1000 / kPhotos;
        return out;
    };
    const Storing plain = store_all(0, false);
    const Storing prepared = store_all(1, true);
    // Then 50 stored faces a person, the references' embeddings.
    bench::check(db.execute_batch("BEGIN"), "begin");
    for (const PersonEmbedding& r : refs.lock()->references()) {
        const std::vector<std::uint8_t> blob = embedding_blob(r.embedding);
        bench::check(
            db.execute("INSERT INTO face (media_id, person_id, score, embedding) VALUES (?1, ?2, 0.9, ?3)",
                       media.back(), r.person_id, std::span<const std::uint8_t>(blob)),
            "face");
    }
    bench::check(db.execute_batch("COMMIT"), "commit");
    const Storing plain_full = store_all(2, false);
    const Storing prepared_full = store_all(3, true);
    db.close();
    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf("references: %d (%d persons), faces per photo: %d\n", kPersons * kPerPerson, kPersons,
                kFacesPerPhoto);
    std::printf("choosing the persons, one scan per candidate: %.2f ms per photo\n", before_ms);
    std::printf("choosing the persons, one pass per photo:     %.2f ms per photo\n", after_ms);
    std::printf("the same pass for one face:                   %.2f ms per photo\n", one_face_ms);
    std::printf("whole storing (rows, images, covers, mark), in %s:\n", fs::temp_directory_path().c_str());
    std::printf("  persons without stored faces, images made under the lock: %.2f ms per photo\n",
                plain.whole_ms);
    std::printf(
        "  persons without stored faces, images prepared first:      %.2f ms per photo, %.2f ms of it "
        "under the lock\n",
        prepared.whole_ms, prepared.locked_ms);
    std::printf("  50 stored faces a person, images made under the lock:     %.2f ms per photo\n",
                plain_full.whole_ms);
    std::printf(
        "  50 stored faces a person, images prepared first:          %.2f ms per photo, %.2f ms of it "
        "under the lock\n",
        prepared_full.whole_ms, prepared_full.locked_ms);
    return 0;
}

}  // namespace
}  // namespace mirelda

int main() {
    return mirelda::run();
}
