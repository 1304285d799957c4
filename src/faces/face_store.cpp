#include "faces/face_store.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "core/atomic_file.h"
#include "core/files/layout.h"
#include "core/kill_point.h"
#include "faces/covers.h"
#include "faces/embedding_blob.h"
#include "faces/face_rows.h"

namespace mirelda {

namespace fs = std::filesystem;

fs::path face_image_path(const fs::path& library_root, std::int64_t face_id) {
    return faces_dir(library_root) / ("f" + std::to_string(face_id) + ".jpg");
}

namespace {

bool matches_any(const Embedding& face, const std::vector<Embedding>& list, const Recogniser& recogniser) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Embedding& e) { return faces_match(face_similarity(face, e), recogniser); });
}

std::optional<std::string> encode_face_image(const AnalysedFace& face) {
    if (face.image.width == 0 || face.image.height == 0) return std::nullopt;
    return encode_jpeg(resize_triangle(face.image, kFaceImageSide, kFaceImageSide), kFaceImageQuality);
}

// The image is a convenience beside the row: a face without one is still
// stored, so every failure here is dropped.
void write_face_image(const fs::path& library_root, std::int64_t face_id, const AnalysedFace& face) {
    const std::optional<std::string> bytes = encode_face_image(face);
    if (!bytes) return;
    std::error_code ec;  // a missing folder shows as a failed write below
    fs::create_directories(faces_dir(library_root), ec);
    (void)write_file_atomically(face_image_path(library_root, face_id), *bytes);  // see above
}

// The best candidate that still has its row: person ids are reused, and a
// person deleted since the round began must not be given faces.
Result<std::optional<std::int64_t>> existing_person(db::Connection& db,
                                                    const std::vector<Candidate>& ranked) {
    for (const Candidate& c : ranked) {
        if (TRY(person_exists(db, c.person_id))) return std::optional<std::int64_t>{c.person_id};
    }
    return std::optional<std::int64_t>{};
}

Result<void> store_faces(db::Connection& db, const fs::path& library_root, std::int64_t media_id,
                         const std::vector<AnalysedFace>& faces, PreparedFaceImages* images,
                         Locked<FaceReferences>& references, Locked<GlobalRejections>& rejections,
                         const Recogniser& recogniser) {
    TRY(delete_automatic_faces(db, media_id));

    // The references do not change during a round, so every strong face of
    // the photo is scored in one pass over them, before the faces are taken
    // in turn; a face refused below simply does not use its ranking.
    std::vector<Embedding> strong;
    for (const AnalysedFace& face : faces) {
        if (!face.weak) strong.push_back(face.embedding);
    }
    std::vector<std::vector<Candidate>> ranked;
    if (!strong.empty()) ranked = references.lock()->rank_candidates(strong, recogniser);

    std::vector<std::int64_t> receivers;
    std::size_t next_strong = 0;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const AnalysedFace& face = faces[k];
        const std::vector<std::uint8_t> blob = embedding_blob(face.embedding);
        const double score = face.score;
        std::optional<std::int64_t> person;
        if (!face.weak) {
            const std::vector<Candidate>& candidates = ranked[next_strong++];
            if (matches_any(face.embedding, rejections.lock()->embeddings, recogniser)) {
                TRY(insert_refused_face(db, media_id, score, blob));
                // Later faces of the round that resemble it are refused as well.
                rejections.lock()->embeddings.push_back(face.embedding);
                continue;
            }
            person = TRY(existing_person(db, candidates));
        }
        const std::int64_t id = TRY(insert_face(db, NewFace{media_id, person, score, blob, face.weak}));
        kill_point("faces:row");
        // As in write_face_image: a face whose image cannot be placed is
        // stored without one.
        if (images)
            (void)images->place(k, face_image_path(library_root, id));
        else
            write_face_image(library_root, id, face);
        if (person && std::find(receivers.begin(), receivers.end(), *person) == receivers.end())
            receivers.push_back(*person);
    }

    for (std::int64_t person : receivers) {
        // A cover that cannot be refreshed keeps the old one; the faces are stored.
        (void)refresh_person_cover(library_root, db, person);
    }
    TRY(db.execute("UPDATE media SET face_done = 1 WHERE id = ?1", media_id));
    return ok();
}

}  // namespace

bool PreparedFaceImages::place(std::size_t index, const fs::path& target) {
    if (index >= files_.size() || !files_[index].is_pending()) return false;
    return files_[index].place(target).ok();
}

PreparedFaceImages prepare_face_images(const fs::path& library_root, const std::vector<AnalysedFace>& faces) {
    const fs::path folder = faces_dir(library_root);
    std::error_code ec;  // a missing folder shows as failed writes below
    fs::create_directories(folder, ec);
    std::vector<platform::PendingFile> files(faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k) {
        // A refused face will have no image, but which are refused is only
        // known under the lock; theirs are removed with the unused ones.
        const std::optional<std::string> bytes = encode_face_image(faces[k]);
        if (!bytes) continue;
        // Named after a face image, so that one left by a crash is swept
        // away as any other unfinished write of the program.
        Result<platform::PendingFile> file = platform::write_pending_file(folder / "f.jpg", *bytes);
        if (file.ok()) files[k] = std::move(file).release_value();
    }
    return PreparedFaceImages(folder, std::move(files));
}

Result<void> store_photo_faces(db::Connection& db, const fs::path& library_root, std::int64_t media_id,
                               const std::vector<AnalysedFace>& faces, Locked<FaceReferences>& references,
                               Locked<GlobalRejections>& rejections, const Recogniser& recogniser) {
    return store_faces(db, library_root, media_id, faces, nullptr, references, rejections, recogniser);
}

Result<void> store_photo_faces(db::Connection& db, const fs::path& library_root, std::int64_t media_id,
                               const std::vector<AnalysedFace>& faces, PreparedFaceImages& images,
                               Locked<FaceReferences>& references, Locked<GlobalRejections>& rejections,
                               const Recogniser& recogniser) {
    PreparedFaceImages* usable = images.made_for(faces_dir(library_root), faces.size()) ? &images : nullptr;
    return store_faces(db, library_root, media_id, faces, usable, references, rejections, recogniser);
}

}  // namespace mirelda
