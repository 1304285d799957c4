// What the root hands to the main screen: every value it shows and one
// handler per user request.
import type {
  FacesMode,
  ImportProgress,
  ImportSummary,
  MediaKind,
  RemovableVolume,
  Snapshot,
  TaskInfo,
  UpdateStatus,
  ViewRef,
} from "../bridge";

export interface PreviewState {
  url: string;
  kind: MediaKind;
  native: boolean;
  name: string;
  takenAt: string;
  place: string;
}

export type FeedbackFailure = "offline" | "http" | "refus";

// The lists and settings that every Snapshot replaces.
export type SnapshotValues = Pick<
  Snapshot,
  | "media"
  | "folders"
  | "counts"
  | "people"
  | "facesMode"
  | "facesDone"
  | "facesTotal"
  | "facesRunning"
  | "askEmptyFolder"
  | "backupPath"
  | "backupMirror"
  | "backupAt"
>;

export interface RootValues extends SnapshotValues {
  view: ViewRef;
  thumbPx: number;
  libraryPath: string;
  version: string;
  // The name of the face recogniser the program holds (empty until the
  // start-up record has come).
  recogniser: string;
  summary: ImportSummary | null;
  updateNotice: string | null;
  updateInfo: UpdateStatus | null;
  checkingUpdate: boolean;
  selected: number[];
  previewId: number | null;
  preview: PreviewState | null;
  settingsOpen: boolean;
  importOpen: boolean;
  importStep: "home" | "usb";
  volumes: RemovableVolume[];
  progress: ImportProgress | null;
  toast: string | null;
  tasks: TaskInfo[];
  duplicateCount: number;
  // Counts the changes of persons made from this page: a cover written
  // again under the same path is asked for anew when it changes.
  coverVersion: number;
  loading: boolean;
  thumbUrl: (id: number) => string | undefined;
  // Whether the window layer can show the computer's folder chooser (not in a browser).
  canPickFolder: boolean;
  // A copy into a folder waiting for that folder to be typed (where no
  // folder chooser exists).
  copyAsk: CopyRequest | null;
}

export interface CopyRequest {
  ids: number[];
  compressed: boolean;
}

export interface RootHandlers {
  onView(view: ViewRef): void;
  onOpen(id: number): void;
  onToggleSelect(id: number, range: boolean): void;
  onClearSelect(): void;
  onPreviewStep(step: 1 | -1): void;
  onClosePreview(): void;
  onTrash(ids: number[]): void;
  onRestore(ids: number[]): void;
  onDeleteForever(ids: number[]): void;
  onEmptyTrash(): void;
  onMove(folder: string, ids: number[]): void;
  onCreateFolder(name: string, parent: string | null): void;
  onRenameFolder(path: string, newName: string): void;
  onDeleteFolders(paths: string[], destination: "inbox" | "trash"): void;
  onFeedback(type: "bug" | "suggestion" | "question", text: string, website: string, email: string): Promise<void>;
  onFacesMode(mode: FacesMode): void;
  onRenamePerson(id: number, name: string): void;
  onMergePeople(fromId: number, intoId: number): void;
  onHidePerson(id: number, hidden: boolean): void;
  onDeletePerson(id: number): void;
  onRejectPhoto(mediaId: number, personId: number): void;
  onRemoveFromGroup(ids: number[], personId: number): void;
  onOtherGroups(ids: number[], personId: number): Promise<string[]>;
  onMovePhoto(mediaId: number, fromId: number, toId: number): void;
  onCreatePerson(mediaId: number): void;
  onSetCover(personId: number, mediaId: number): void;
  onShare(ids: number[], compressed: boolean, toFolder: boolean): void;
  // The folder typed for the copy that waits for one, or none when it is given up.
  onCopyPath(path: string | null): void;
  onAskEmptyFolder(ask: boolean): void;
  // `path` is a folder typed where no folder chooser exists.
  onPickBackup(path?: string): void;
  onBackupMirror(mirror: boolean): void;
  onRunBackup(): void;
  onRepairLibrary(): void;
  onRescanFaces(keep: boolean): void;
  onOpenImport(): void;
  onCloseImport(): void;
  onImportPc(): void;
  onImportPhone(): void;
  onShowUsb(): void;
  onImportPath(path: string): void;
  onOpenSettings(): void;
  onCloseSettings(): void;
  onThumb(px: number): void;
  onPickLibrary(path?: string): void;
  onCheckUpdate(): void;
  onApplyUpdate(): void;
  onDismissSummary(): void;
  onDeleteOriginals(): void;
  onDismissNotice(): void;
  onVisible(ids: number[]): void;
  onTaskPause(taskId: string, pause: boolean): void;
  onTaskCancel(taskId: string): void;
  onClearDuplicates(): void;
}

export type MainScreenProps = RootValues & RootHandlers;
