// Moving media: the one file move of the library (a rename, or on another
// volume a copy through a ".part" file followed by the deletion of the
// source), sorting media into a folder with the rows that follow the files,
// and the one statement that rewrites where a media row lies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/db/connection.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

class IntentBatch;

// The two steps of a move whose failures a single volume cannot produce on
// demand.  An empty member uses the system's rename (replacing a file at the
// destination) or delete.  Each returns the failure, or no error.
struct MoveFileSteps {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<std::error_code(const std::filesystem::path& file)> remove;
};

// Moves one file, creating the destination's missing folders.  The caller
// passes a free destination (a file there is replaced).  The same path is a
// success that touches nothing.  When the rename fails the file is copied
// through part_file_path(destination) and the source deleted only once the
// copy is complete under its final name.  Every failure is Io: a failed copy
// leaves the source as it was and no ".part" file; a source that cannot be
// deleted after a complete copy leaves the file at both places.  A copy is
// on the disk under its final name, its folder flushed, before the source
// goes, so that a power cut never takes the file from both places; a folder
// that cannot be flushed fails the move with the copy removed again.
Result<void> move_file(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const MoveFileSteps& steps = {});

// The name a media file takes at its new place: the row's `name` when it is
// one plain file name, else the source's own name, so that a damaged row can
// never lead a file out of the folder it is moved into.
std::string file_name_for_move(std::string_view row_name, const std::filesystem::path& source);

// A path in `dir` (a folder of the library) where nothing exists on disk and
// to which no live row points: a file deleted by hand keeps its row until the
// next scan, and a new file under its name would then belong to two rows.
// Chosen as unique_file_path chooses, also passing over what `also_taken`
// answers true for; a catalogue that cannot answer leaves the choice to the
// disk alone.
std::filesystem::path free_library_path(const std::filesystem::path& root, db::Connection& db,
                                        const std::filesystem::path& dir, std::string_view name,
                                        const NameTaken& also_taken = {});
// Whether a live row points at `file`, a path below the library root; false
// when the catalogue cannot answer.
bool held_by_live_row(const std::filesystem::path& root, db::Connection& db,
                      const std::filesystem::path& file);

// Renames a folder (or any entry) with the system's rename: Io on failure.
Result<void> rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// What a move followed by a catalogue update moved.
enum class Moved { File, Folder };

// After `from` was moved to `to` and the catalogue update that follows has
// failed with `update_error`: moves it back (a file with move_file, a folder
// by renaming it), so the unchanged rows and the disk agree, and returns
// `update_error`.  When it cannot go back (its old place has been taken
// meanwhile, or the move fails), it stays where it is and the error names
// both failures and that place, so nothing is lost.
AppError move_back_after_failed_update(const std::filesystem::path& root, const std::filesystem::path& from,
                                       const std::filesystem::path& to, AppError update_error,
                                       Moved what = Moved::File);

// Sets name, rel_path, folder (NULL for none) and unsorted of the row, and
// clears its trash columns.  An id without a row changes nothing.
Result<void> update_media_location(db::Connection& db, std::int64_t id, std::string_view name,
                                   std::string_view rel_path, const std::optional<std::string>& folder,
                                   bool unsorted);

// Moves a live item's file into `dir` (a folder of the library) under a free
// name (the one `batch` planned for it, while it is free) and points its row
// there, with `folder` and `unsorted`; the file and the row change together
// or not at all, a crash in between included (IntentBatch).  A missing file
// fails with "Fichier introuvable : {}".
Result<void> move_media_file(const std::filesystem::path& root, db::Connection& db, const MediaRow& row,
                             const std::filesystem::path& dir, const std::optional<std::string>& folder,
                             bool unsorted, IntentBatch& batch);
// Plans in `batch`, in their order, the moves move_media_file will make for
// the rows of `ids` that `moves` accepts, each under a free name that no item
// before it takes.  The plan stops at the first item that cannot move (its
// own turn tells why) and at a catalogue error.
void plan_media_files(const std::filesystem::path& root, db::Connection& db,
                      const std::vector<std::int64_t>& ids, const std::filesystem::path& dir,
                      const std::optional<std::string>& folder, bool unsorted,
                      const std::function<bool(const MediaRow&)>& moves, IntentBatch& batch);

// Moves the files of `ids` into the existing library folder `folder` under
// free names and rewrites their rows (sorted, not trashed).  Ids without a
// row, trashed rows and rows already sorted into that folder are skipped and
// not counted.  Fails before any item with the errors of parse_folder_path or
// "Dossier introuvable."; a missing file fails with "Fichier introuvable : {}".
// The first failure ends the call; the items before it stay moved, and a
// file whose row cannot be rewritten goes back where it was.  The caller
// holds the catalogue lock.
Result<std::uint32_t> move_media_to_folder(const std::filesystem::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids, std::string_view folder);
// The same for ids that are part of a larger command, whose intents `batch`
// holds (planned by plan_move_media_to_folder); the caller ends the batch.
Result<std::uint32_t> move_media_to_folder(const std::filesystem::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids, std::string_view folder,
                                           IntentBatch& batch);
// Plans in `batch` the moves that move_media_to_folder will make for `ids`;
// nothing when the folder is refused.
void plan_move_media_to_folder(const std::filesystem::path& root, db::Connection& db,
                               const std::vector<std::int64_t>& ids, std::string_view folder,
                               IntentBatch& batch);

// The work of the command move_to_folder, without its reply: copies the
// settings, then holds the catalogue lock for the whole loop; two or more ids
// run one by one under the task "move" ("Déplacement"), which a cancel ends
// without error, all under one IntentBatch.  The caller holds no lock.
Result<void> move_to_folder_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                 std::string_view folder);

}  // namespace mirelda
