// The handler of every command, by area; each area's handlers live in
// src/commands/<area>_commands.cpp.  A handler takes the calling window, reads
// its arguments in the command's order, runs the body and replies once; a
// handler of a runtime command runs inside its task.
#pragma once

#include "platform/window.h"

namespace mirelda {

using platform::Invocation;

// Views (view_commands.cpp)
void snapshot_command(Invocation& inv);

// Start-up record and library switch (startup_commands.cpp, library_commands.cpp)
void bootstrap_command(Invocation& inv);
void set_library_path_command(Invocation& inv);

// Moving, trashing and restoring media (media_commands.cpp)
void trash_media_command(Invocation& inv);
void move_to_folder_command(Invocation& inv);
void restore_media_command(Invocation& inv);
void delete_forever_command(Invocation& inv);
void empty_trash_command(Invocation& inv);

// Duplicates (duplicate_commands.cpp)
void list_duplicates_command(Invocation& inv);
void apply_duplicates_command(Invocation& inv);

// Imports and their follow-up (import_commands.cpp)
void import_folder_command(Invocation& inv);
void import_phone_command(Invocation& inv);
void dismiss_summary_command(Invocation& inv);
void delete_verified_originals_command(Invocation& inv);

// Removable drives (drive_commands.cpp)
void list_removable_command(Invocation& inv);

// Folders (folder_commands.cpp)
void create_folder_command(Invocation& inv);
void rename_folder_command(Invocation& inv);
void delete_folder_command(Invocation& inv);
void delete_folders_command(Invocation& inv);

// Thumbnails and previews (thumb_commands.cpp, preview_commands.cpp)
void ensure_thumbs_command(Invocation& inv);
void request_thumbs_command(Invocation& inv);
void prewarm_thumbs_command(Invocation& inv);
void preview_file_command(Invocation& inv);

// Settings and information (settings_commands.cpp)
void set_thumb_px_command(Invocation& inv);
void set_empty_folder_prompt_command(Invocation& inv);
void system_label_command(Invocation& inv);
void folder_tally_command(Invocation& inv);
void repair_library_command(Invocation& inv);

// People (people_commands.cpp)
void move_photo_command(Invocation& inv);
void merge_people_command(Invocation& inv);
void reject_photo_command(Invocation& inv);
void other_groups_command(Invocation& inv);
void rescan_faces_command(Invocation& inv);
void rename_person_command(Invocation& inv);
void delete_person_command(Invocation& inv);
void reject_photos_command(Invocation& inv);
void set_faces_mode_command(Invocation& inv);
void set_group_cover_command(Invocation& inv);
void set_person_hidden_command(Invocation& inv);
void create_person_for_media_command(Invocation& inv);

// Backup, export and share (backup_commands.cpp)
void set_backup_command(Invocation& inv);
void run_backup_command(Invocation& inv);
void share_media_command(Invocation& inv);
void export_media_command(Invocation& inv);

// Updates (update_commands.cpp)
void check_for_updates_command(Invocation& inv);
void apply_update_and_restart_command(Invocation& inv);

// The task list (task_commands.cpp)
void task_control_command(Invocation& inv);

}  // namespace mirelda
