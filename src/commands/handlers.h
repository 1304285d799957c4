// The handler of every command, by area, each with the record of the
// arguments it receives; each area's handlers live in
// src/commands/<area>_commands.cpp.  A command's record is its declaration in
// the command table (handler_entry.h makes the table's entries from these signatures):
// the arguments in their reading order, with their keys and types.  The
// dispatcher takes the calling window and reads the record before a handler
// runs; the handler runs the body and replies once.  A handler of a runtime
// command runs inside its task.
#pragma once

#include "commands/arguments.h"
#include "platform/window.h"

namespace mirelda {

using platform::AppHandle;
using platform::Invocation;

// Records that several commands share.
using ViewArgs = ArgRecord<arg::Text<"view">>;
using PathArgs = ArgRecord<arg::Text<"path">>;
using IdsArgs = ArgRecord<arg::IdList<"ids">>;
using IdsViewArgs = ArgRecord<arg::IdList<"ids">, arg::Text<"view">>;

// Views (view_commands.cpp)
void snapshot_command(Invocation& inv, const AppHandle& app, ViewArgs args);

// Start-up record and library switch (startup_commands.cpp, library_commands.cpp)
void bootstrap_command(Invocation& inv, const AppHandle& app);
void set_library_path_command(Invocation& inv, const AppHandle& app, PathArgs args);

// Moving, trashing and restoring media (media_commands.cpp)
void trash_media_command(Invocation& inv, const AppHandle& app, IdsViewArgs args);
using MoveToFolderArgs = ArgRecord<arg::IdList<"ids">, arg::Text<"folder">, arg::Text<"view">>;
void move_to_folder_command(Invocation& inv, const AppHandle& app, MoveToFolderArgs args);
void restore_media_command(Invocation& inv, const AppHandle& app, IdsViewArgs args);
void delete_forever_command(Invocation& inv, const AppHandle& app, IdsViewArgs args);
void empty_trash_command(Invocation& inv, const AppHandle& app, ViewArgs args);

// Duplicates (duplicate_commands.cpp)
void list_duplicates_command(Invocation& inv, const AppHandle& app);
using ApplyDuplicatesArgs = ArgRecord<arg::TextList<"keys">, arg::Text<"view">>;
void apply_duplicates_command(Invocation& inv, const AppHandle& app, ApplyDuplicatesArgs args);

// Imports and their follow-up (import_commands.cpp)
void import_folder_command(Invocation& inv, const AppHandle& app, PathArgs args);
void import_phone_command(Invocation& inv, const AppHandle& app);
void dismiss_summary_command(Invocation& inv, const AppHandle& app);
void delete_verified_originals_command(Invocation& inv, const AppHandle& app);

// Removable drives (drive_commands.cpp)
void list_removable_command(Invocation& inv);

// Folders (folder_commands.cpp)
using CreateFolderArgs = ArgRecord<arg::Text<"name">, arg::OptionalText<"parent">, arg::Text<"view">>;
void create_folder_command(Invocation& inv, const AppHandle& app, CreateFolderArgs args);
using RenameFolderArgs = ArgRecord<arg::Text<"path">, arg::Text<"newName">, arg::Text<"view">>;
void rename_folder_command(Invocation& inv, const AppHandle& app, RenameFolderArgs args);
using DeleteFolderArgs = ArgRecord<arg::Text<"name">, arg::Text<"view">>;
void delete_folder_command(Invocation& inv, const AppHandle& app, DeleteFolderArgs args);
using DeleteFoldersArgs = ArgRecord<arg::TextList<"paths">, arg::Text<"destination">, arg::Text<"view">>;
void delete_folders_command(Invocation& inv, const AppHandle& app, DeleteFoldersArgs args);

// Thumbnails and previews (thumb_commands.cpp, preview_commands.cpp)
void ensure_thumbs_command(Invocation& inv, const AppHandle& app, IdsArgs args);
void request_thumbs_command(Invocation& inv, const AppHandle& app, IdsArgs args);
void prewarm_thumbs_command(Invocation& inv, const AppHandle& app);
using PreviewFileArgs = ArgRecord<arg::Id<"id">>;
void preview_file_command(Invocation& inv, const AppHandle& app, PreviewFileArgs args);

// Settings and information (settings_commands.cpp)
using SetThumbPxArgs = ArgRecord<arg::Size<"px">>;
void set_thumb_px_command(Invocation& inv, const AppHandle& app, SetThumbPxArgs args);
using SetEmptyFolderPromptArgs = ArgRecord<arg::Boolean<"ask">, arg::Text<"view">>;
void set_empty_folder_prompt_command(Invocation& inv, const AppHandle& app, SetEmptyFolderPromptArgs args);
void system_label_command(Invocation& inv);
using FolderTallyArgs = ArgRecord<arg::TextList<"paths">>;
void folder_tally_command(Invocation& inv, const AppHandle& app, FolderTallyArgs args);
void repair_library_command(Invocation& inv, const AppHandle& app);

// People (people_commands.cpp)
using MovePhotoArgs = ArgRecord<arg::Id<"mediaId">, arg::Id<"fromId">, arg::Id<"toId">, arg::Text<"view">>;
void move_photo_command(Invocation& inv, const AppHandle& app, MovePhotoArgs args);
using MergePeopleArgs = ArgRecord<arg::Id<"fromId">, arg::Id<"intoId">, arg::Text<"view">>;
void merge_people_command(Invocation& inv, const AppHandle& app, MergePeopleArgs args);
using RejectPhotoArgs = ArgRecord<arg::Id<"mediaId">, arg::Id<"personId">, arg::Text<"view">>;
void reject_photo_command(Invocation& inv, const AppHandle& app, RejectPhotoArgs args);
using OtherGroupsArgs = ArgRecord<arg::IdList<"ids">, arg::Id<"personId">>;
void other_groups_command(Invocation& inv, const AppHandle& app, OtherGroupsArgs args);
using RescanFacesArgs = ArgRecord<arg::Boolean<"keep">>;
void rescan_faces_command(Invocation& inv, const AppHandle& app, RescanFacesArgs args);
using RenamePersonArgs = ArgRecord<arg::Id<"id">, arg::Text<"name">, arg::Text<"view">>;
void rename_person_command(Invocation& inv, const AppHandle& app, RenamePersonArgs args);
using DeletePersonArgs = ArgRecord<arg::Id<"id">, arg::Text<"view">>;
void delete_person_command(Invocation& inv, const AppHandle& app, DeletePersonArgs args);
using RejectPhotosArgs = ArgRecord<arg::IdList<"ids">, arg::Id<"personId">, arg::Text<"view">>;
void reject_photos_command(Invocation& inv, const AppHandle& app, RejectPhotosArgs args);
using SetFacesModeArgs = ArgRecord<arg::Text<"mode">, arg::Text<"view">>;
void set_faces_mode_command(Invocation& inv, const AppHandle& app, SetFacesModeArgs args);
using SetGroupCoverArgs = ArgRecord<arg::Id<"personId">, arg::Id<"mediaId">, arg::Text<"view">>;
void set_group_cover_command(Invocation& inv, const AppHandle& app, SetGroupCoverArgs args);
using SetPersonHiddenArgs = ArgRecord<arg::Id<"id">, arg::Boolean<"hidden">, arg::Text<"view">>;
void set_person_hidden_command(Invocation& inv, const AppHandle& app, SetPersonHiddenArgs args);
using CreatePersonForMediaArgs = ArgRecord<arg::Id<"mediaId">>;
void create_person_for_media_command(Invocation& inv, const AppHandle& app, CreatePersonForMediaArgs args);

// Backup, export and share (backup_commands.cpp)
using SetBackupArgs = ArgRecord<arg::Text<"path">, arg::Boolean<"mirror">, arg::Text<"view">>;
void set_backup_command(Invocation& inv, const AppHandle& app, SetBackupArgs args);
void run_backup_command(Invocation& inv, const AppHandle& app);
using ShareMediaArgs = ArgRecord<arg::IdList<"ids">, arg::Boolean<"compressed">>;
void share_media_command(Invocation& inv, const AppHandle& app, ShareMediaArgs args);
using ExportMediaArgs = ArgRecord<arg::IdList<"ids">, arg::Boolean<"compressed">, arg::Text<"dest">>;
void export_media_command(Invocation& inv, const AppHandle& app, ExportMediaArgs args);

// Updates (update_commands.cpp)
void check_for_updates_command(Invocation& inv, const AppHandle& app);
using ApplyUpdateArgs = ArgRecord<arg::Text<"msiUrl">>;
void apply_update_and_restart_command(Invocation& inv, const AppHandle& app, ApplyUpdateArgs args);

// The task list (task_commands.cpp)
using TaskControlArgs = ArgRecord<arg::Text<"id">, arg::Text<"action">>;
void task_control_command(Invocation& inv, const AppHandle& app, TaskControlArgs args);

}  // namespace mirelda
