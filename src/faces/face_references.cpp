#include "faces/face_references.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "faces/embedding_blob.h"

namespace mirelda {

FaceReferences::FaceReferences(std::vector<PersonEmbedding> references,
                               std::vector<PersonEmbedding> rejections)
    : references_(std::move(references)), rejections_(std::move(rejections)) {
    for (const PersonEmbedding& r : references_) persons_.push_back(r.person_id);
    std::sort(persons_.begin(), persons_.end());
    persons_.erase(std::unique(persons_.begin(), persons_.end()), persons_.end());
    auto slot_of = [this](std::int64_t person) -> std::optional<std::uint32_t> {
        auto it = std::lower_bound(persons_.begin(), persons_.end(), person);
        if (it == persons_.end() || *it != person) return std::nullopt;
        return static_cast<std::uint32_t>(it - persons_.begin());
    };
    counts_.assign(persons_.size(), 0.0f);
    slots_.reserve(references_.size());
    std::vector<std::uint32_t> count(persons_.size(), 0);
    for (const PersonEmbedding& r : references_) {
        const std::uint32_t slot = *slot_of(r.person_id);
        slots_.push_back(slot);
        ++count[slot];
    }
    for (std::size_t i = 0; i < count.size(); ++i) counts_[i] = static_cast<float>(count[i]);
    // A rejection of a person without references can veto nothing.
    for (std::size_t i = 0; i < rejections_.size(); ++i) {
        if (auto slot = slot_of(rejections_[i].person_id)) {
            veto_slots_.push_back(*slot);
            veto_entries_.push_back(i);
        }
    }
}

std::vector<std::vector<Candidate>> FaceReferences::rank_candidates(std::span<const Embedding> faces,
                                                                    const Recogniser& recogniser) const {
    const std::size_t persons = persons_.size();
    // sums[face × persons + slot]: each reference is read once for all the faces.
    std::vector<float> sums(faces.size() * persons, 0.0f);
    for (std::size_t r = 0; r < references_.size(); ++r) {
        const Embedding& reference = references_[r].embedding;
        const std::uint32_t slot = slots_[r];
        for (std::size_t f = 0; f < faces.size(); ++f)
            sums[f * persons + slot] += face_similarity(faces[f], reference);
    }
    std::vector<std::vector<Candidate>> ranked(faces.size());
    std::vector<bool> vetoed(persons);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::fill(vetoed.begin(), vetoed.end(), false);
        for (std::size_t v = 0; v < veto_slots_.size(); ++v) {
            if (vetoed[veto_slots_[v]]) continue;
            if (faces_match(face_similarity(faces[f], rejections_[veto_entries_[v]].embedding), recogniser))
                vetoed[veto_slots_[v]] = true;
        }
        std::vector<Candidate>& out = ranked[f];
        for (std::size_t slot = 0; slot < persons; ++slot) {
            if (vetoed[slot]) continue;
            const float mean = sums[f * persons + slot] / counts_[slot];
            if (faces_match(mean, recogniser)) out.push_back({persons_[slot], mean});
        }
        // Ascending ids already: a stable sort keeps the lower id first on equal means.
        std::stable_sort(out.begin(), out.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    }
    return ranked;
}

namespace {

struct FaceRow {
    std::int64_t person_id = 0;
    db::Blob blob;
    bool pinned = false;
};

}  // namespace

Result<FaceReferences> read_face_references(db::Connection& db) {
    std::vector<FaceRow> usable;
    {
        db::Statement st =
            TRY(db.prepare_cached("SELECT person_id, embedding, pinned FROM face "
                                  "WHERE rejected = 0 AND weak = 0 AND person_id IS NOT NULL"));
        usable = TRY(st.all_rows([](const db::Statement& row) -> Result<FaceRow> {
            FaceRow r;
            r.person_id = TRY(row.get<std::int64_t>(0));
            r.blob = TRY(row.get<db::Blob>(1));
            r.pinned = TRY(row.get<bool>(2));
            return r;
        }));
    }
    // Per person, in the order the query first meets it: its pinned
    // embeddings, and all of its usable ones.
    struct Person {
        std::vector<Embedding> pinned, all;
    };
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, Person> persons;
    for (const FaceRow& row : usable) {
        std::optional<Embedding> e = embedding_from_blob(row.blob);
        if (!e) continue;
        auto [it, fresh] = persons.try_emplace(row.person_id);
        if (fresh) order.push_back(row.person_id);
        if (row.pinned) it->second.pinned.push_back(*e);
        it->second.all.push_back(*e);
    }
    std::vector<PersonEmbedding> references;
    for (std::int64_t id : order) {
        const Person& p = persons[id];
        for (const Embedding& e : p.pinned.empty() ? p.all : p.pinned) references.push_back({id, e});
    }

    std::vector<PersonEmbedding> rejections;
    {
        db::Statement st = TRY(db.prepare_cached(
            "SELECT person_id, embedding FROM face WHERE rejected = 1 AND person_id IS NOT NULL"));
        std::vector<FaceRow> rows = TRY(st.all_rows([](const db::Statement& row) -> Result<FaceRow> {
            FaceRow r;
            r.person_id = TRY(row.get<std::int64_t>(0));
            r.blob = TRY(row.get<db::Blob>(1));
            return r;
        }));
        for (const FaceRow& row : rows) {
            if (std::optional<Embedding> e = embedding_from_blob(row.blob))
                rejections.push_back({row.person_id, *e});
        }
    }
    return FaceReferences(std::move(references), std::move(rejections));
}

Result<GlobalRejections> read_global_rejections(db::Connection& db) {
    db::Statement st =
        TRY(db.prepare_cached("SELECT embedding FROM face WHERE rejected = 1 AND person_id IS NULL"));
    std::vector<db::Blob> blobs =
        TRY(st.all_rows([](const db::Statement& row) { return row.get<db::Blob>(0); }));
    GlobalRejections out;
    for (const db::Blob& blob : blobs) {
        if (std::optional<Embedding> e = embedding_from_blob(blob)) out.embeddings.push_back(*e);
    }
    return out;
}

}  // namespace mirelda
