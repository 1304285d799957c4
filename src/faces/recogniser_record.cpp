#include "faces/recogniser_record.h"

#include <string>
#include <system_error>

#include "core/files/layout.h"
#include "faces/face_rows.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// What a full restart does on disk: every entry of the faces folder removed
// as a file; what cannot be read or removed stays.
void empty_faces_folder(const fs::path& library_root) {
    std::error_code ec;
    fs::directory_iterator it(faces_dir(library_root), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;  // a file that cannot be removed stays, as a restart leaves it
        if (fs::is_directory(it->symlink_status(ignored))) continue;  // removed as a file: a folder fails
        fs::remove(it->path(), ignored);
    }
}

}  // namespace

Result<RecogniserCheck> check_recogniser(db::Connection& db, const fs::path& library_root,
                                         const Recogniser& recogniser) {
    std::optional<std::string> recorded;
    {
        db::Statement read = TRY(db.prepare_cached("SELECT name FROM face_recogniser WHERE id = 1"));
        recorded = TRY(read.optional_row([](const db::Statement& row) { return row.get<std::string>(0); }));
    }
    // Without a record, faces there are SFace's, the one recogniser the
    // catalogue knew; and a catalogue without faces holds nothing to clear.
    std::string_view made_by = kSfaceRecogniser.name;
    if (recorded) {
        made_by = *recorded;
    } else if (!TRY(has_faces(db))) {
        made_by = recogniser.name;
    }
    if (made_by == recogniser.name) {
        if (recorded) return RecogniserCheck::Same;
        TRY(db.execute("INSERT INTO face_recogniser (id, name) VALUES (1, ?1)", recogniser.name));
        return RecogniserCheck::Recorded;
    }
    // Written first when it was only assumed, so that an opening interrupted
    // below still finds faces to clear next time.
    if (!recorded) TRY(db.execute("INSERT INTO face_recogniser (id, name) VALUES (1, ?1)", made_by));
    TRY(delete_all_faces_and_persons(db));
    empty_faces_folder(library_root);
    TRY(db.execute("UPDATE media SET face_done = 0 WHERE kind = 'photo' AND trashed_at IS NULL"));
    TRY(db.execute("INSERT OR REPLACE INTO face_recogniser (id, name) VALUES (1, ?1)", recogniser.name));
    return RecogniserCheck::FacesCleared;
}

}  // namespace mirelda
