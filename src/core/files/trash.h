// The trash: trashing media (the file into its own folder below
// .mirelda/corbeille, the row marked with where it lay), restoring them,
// deleting them for ever with their thumbnail, preview, faces and the persons
// left without faces, and the purge of items trashed more than 30 days ago.
// The operations taking a connection run under the caller's catalogue lock;
// the *_work functions are the bodies of the commands and lock for themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/db/media_rows.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Items trashed longer than this are deleted when a library is opened.
inline constexpr std::int64_t kTrashPurgeAgeSeconds = 2'592'000;

// Moves each item's file to corbeille/{id}/{name} and marks its row trashed.
// Ids without a row and rows already trashed are skipped and not counted.  A
// missing file whose trash copy exists is marked without moving; with both
// missing: "Fichier introuvable : {}".  A place through a link is refused
// ("Chemin invalide."); a file whose row cannot be marked goes back.  The
// first failure ends the call.  The items' intents are recorded together and
// forgotten together (IntentBatch).
Result<std::uint32_t> move_to_trash(const std::filesystem::path& root, db::Connection& db,
                                    const std::vector<std::int64_t>& ids);

// As move_to_trash for one id, the row's content hash also set aside
// ("{hash}:archive:{id}") in the same transaction as its trashing, so that
// the same content may come into the catalogue again.  A row already
// trashed only has its hash set aside.
Result<void> move_to_trash_setting_hash_aside(const std::filesystem::path& root, db::Connection& db,
                                              std::int64_t id);
Result<void> set_content_hash_aside(db::Connection& db, std::int64_t id);

// A duplicate copy moved into the trash becomes a trashed row of its own
// (`media`, trashed at `trashed_at` from `trash_rel`), and its record
// `duplicate_id` is resolved: all of it, or nothing.
Result<void> record_trashed_copy(db::Connection& db, std::int64_t duplicate_id, std::string_view trash_rel,
                                 const NewMedia& media, std::string_view trashed_at);
// Marks the duplicate record resolved.
Result<void> resolve_duplicate_record(db::Connection& db, std::int64_t duplicate_id);

// Sets trashed_at, trash_rel and rel_path of the row and clears unsorted.
Result<void> mark_trashed(db::Connection& db, std::int64_t id, std::string_view trashed_at,
                          std::string_view trash_rel, std::string_view rel_path);

// Puts each trashed item back where it lay (trash_rel) under a free name,
// re-creating its folder, and clears its trash data; live rows and ids
// without a row are skipped.  The destination is judged whole before any
// folder is made or any file moved: one that is not a folder below the
// library root fails with "Emplacement d'origine inconnu." or the folder
// rules' message, and the item stays in the trash untouched.  The first
// failure ends the call; the items before it stay restored.  A file whose
// row cannot be rewritten goes back into the trash.  The items' intents are
// recorded together and forgotten together (IntentBatch).
Result<std::uint32_t> restore_trashed_media(const std::filesystem::path& root, db::Connection& db,
                                            const std::vector<std::int64_t>& ids);

// Deletes the trashed items among `ids` for ever: the row with its faces and
// the persons left without faces, then its file, trash folder, thumbnail and
// preview (file errors ignored, no link followed).  Rows go by batches, each
// in one transaction; only the files of committed rows are removed, so a
// failing item, or a batch whose commit fails, keeps its items whole in the
// trash while the items before it stay deleted.  On a disk without room
// for the catalogue's log, a batch's trashed files are removed first to make
// it, then its rows.  Live rows are never touched.  Only a catalogue error
// fails the call.
Result<std::uint32_t> delete_trashed_media(const std::filesystem::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids);

// Deletes one row for ever, live or trashed, then its file, trash folder,
// thumbnail and preview: the row first (its faces and the persons left
// without faces with it), so that a failure never leaves a row without its
// file.  Only a catalogue error fails the call, and then nothing changed.
Result<void> delete_row_then_files(const std::filesystem::path& root, db::Connection& db,
                                   const MediaRow& row);

// What a deletion interrupted after its commit left: the file at `rel_path`
// unless a row holds that path again, and the trash folder, thumbnail and
// preview of `id` unless a row has that id again.  Failures are ignored.
void remove_files_of_deleted_row(const std::filesystem::path& root, db::Connection& db, std::int64_t id,
                                 std::string_view rel_path);

// The ids of the Trash view's list, newest trashed first, then by id descending.
Result<std::vector<std::int64_t>> trashed_media_ids(db::Connection& db);

// Deletes for ever every item trashed before now minus 30 days (local time);
// one trashed exactly at the cut-off second stays.  `now_unix` is the current
// time in seconds since the epoch.
Result<std::uint32_t> purge_old_trash(const std::filesystem::path& root, db::Connection& db,
                                      std::int64_t now_unix);
Result<std::uint32_t> purge_old_trash(const std::filesystem::path& root, db::Connection& db);

// Bodies of the commands restore_media, delete_forever and empty_trash: each
// locks the settings, then the catalogue, for its whole work.  The caller
// holds no lock and builds the reply afterwards.
Result<void> restore_media_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);
Result<void> delete_forever_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);
Result<void> empty_trash_work(const platform::AppHandle& app);

// Body of the command trash_media: copies the settings, then holds the
// catalogue lock for the whole loop; two or more ids run one by one under the
// task "trash" ("Corbeille"), which a cancel ends without error, all under
// one IntentBatch.
Result<void> trash_media_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);

}  // namespace mirelda
