// One wrapper per command the interface calls, in the order the interface
// declares them.  A wrapper names the command and lays out its arguments,
// nothing more: failures reach the caller unchanged.  `view` is always the
// key of the view on screen (viewKeyOf).
import { invokeCommand } from "./core";
import type {
  ApplyUpdateReply,
  Bootstrap,
  DuplicateGroup,
  FacesMode,
  FolderTally,
  ImportSummary,
  OriginalsReport,
  PreviewInfo,
  RemovableVolume,
  Snapshot,
  UpdateStatus,
} from "./types";

type Id = number;

export const bootstrap = () => invokeCommand<Bootstrap>("bootstrap");

export const snapshot = (view: string) => invokeCommand<Snapshot>("snapshot", { view });

export const dismissSummary = () => invokeCommand<null>("dismiss_summary");

export const deleteVerifiedOriginals = () => invokeCommand<OriginalsReport>("delete_verified_originals");

export const importFolder = (path: string) => invokeCommand<ImportSummary>("import_folder", { path });

export const importPhone = () => invokeCommand<ImportSummary>("import_phone");

export const listRemovable = () => invokeCommand<RemovableVolume[]>("list_removable");

// `parent` is always sent: null for a folder at the top level.
export const createFolder = (name: string, parent: string | null, view: string) =>
  invokeCommand<Snapshot>("create_folder", { name, parent, view });

export const renameFolder = (path: string, newName: string, view: string) =>
  invokeCommand<Snapshot>("rename_folder", { path, newName, view });

export const deleteFolders = (paths: string[], destination: "inbox" | "trash", view: string) =>
  invokeCommand<Snapshot>("delete_folders", { paths, destination, view });

export const systemLabel = () => invokeCommand<string>("system_label");

export const movePhoto = (mediaId: Id, fromId: Id, toId: Id, view: string) =>
  invokeCommand<Snapshot>("move_photo", { mediaId, fromId, toId, view });

export const createPersonForMedia = (mediaId: Id) => invokeCommand<Snapshot>("create_person_for_media", { mediaId });

export const setGroupCover = (personId: Id, mediaId: Id, view: string) =>
  invokeCommand<Snapshot>("set_group_cover", { personId, mediaId, view });

export const exportMedia = (ids: Id[], compressed: boolean, dest: string) =>
  invokeCommand<number>("export_media", { ids, compressed, dest });

export const shareMedia = (ids: Id[], compressed: boolean) =>
  invokeCommand<unknown>("share_media", { ids, compressed });

export const setEmptyFolderPrompt = (ask: boolean, view: string) =>
  invokeCommand<Snapshot>("set_empty_folder_prompt", { ask, view });

export const setBackup = (path: string, mirror: boolean, view: string) =>
  invokeCommand<Snapshot>("set_backup", { path, mirror, view });

export const runBackup = () => invokeCommand<string>("run_backup");

export const folderTally = (paths: string[]) => invokeCommand<FolderTally>("folder_tally", { paths });

export const repairLibrary = () => invokeCommand<null>("repair_library");

export const rescanFaces = (keep: boolean) => invokeCommand<null>("rescan_faces", { keep });

export const listDuplicates = () => invokeCommand<DuplicateGroup[]>("list_duplicates");

export const applyDuplicates = (keys: string[], view: string) =>
  invokeCommand<unknown>("apply_duplicates", { keys, view });

export const setFacesMode = (mode: FacesMode, view: string) =>
  invokeCommand<Snapshot>("set_faces_mode", { mode, view });

export const renamePerson = (id: Id, name: string, view: string) =>
  invokeCommand<Snapshot>("rename_person", { id, name, view });

export const mergePeople = (fromId: Id, intoId: Id, view: string) =>
  invokeCommand<Snapshot>("merge_people", { fromId, intoId, view });

export const deletePerson = (id: Id, view: string) => invokeCommand<Snapshot>("delete_person", { id, view });

export const setPersonHidden = (id: Id, hidden: boolean, view: string) =>
  invokeCommand<Snapshot>("set_person_hidden", { id, hidden, view });

export const rejectPhoto = (mediaId: Id, personId: Id, view: string) =>
  invokeCommand<Snapshot>("reject_photo", { mediaId, personId, view });

export const rejectPhotos = (ids: Id[], personId: Id, view: string) =>
  invokeCommand<Snapshot>("reject_photos", { ids, personId, view });

export const otherGroups = (ids: Id[], personId: Id) => invokeCommand<string[]>("other_groups", { ids, personId });

export const moveToFolder = (ids: Id[], folder: string, view: string) =>
  invokeCommand<Snapshot>("move_to_folder", { ids, folder, view });

export const trashMedia = (ids: Id[], view: string) => invokeCommand<Snapshot>("trash_media", { ids, view });

export const restoreMedia = (ids: Id[], view: string) => invokeCommand<Snapshot>("restore_media", { ids, view });

export const deleteForever = (ids: Id[], view: string) => invokeCommand<Snapshot>("delete_forever", { ids, view });

export const emptyTrash = (view: string) => invokeCommand<Snapshot>("empty_trash", { view });

export const setThumbPx = (px: number) => invokeCommand<number>("set_thumb_px", { px });

export const setLibraryPath = (path: string) => invokeCommand<Bootstrap>("set_library_path", { path });

export const requestThumbs = (ids: Id[]) => invokeCommand<null>("request_thumbs", { ids });

export const previewFile = (id: Id) => invokeCommand<PreviewInfo>("preview_file", { id });

export const checkForUpdates = () => invokeCommand<UpdateStatus>("check_for_updates");

export const applyUpdateAndRestart = (msiUrl: string) =>
  invokeCommand<ApplyUpdateReply>("apply_update_and_restart", { msiUrl });

export const taskControl = (id: string, action: "pause" | "resume" | "cancel") =>
  invokeCommand<null>("task_control", { id, action });
