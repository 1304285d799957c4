// What the root hands to the main screen: every value it shows and one
// handler per user request.
import type {
  ImportProgress,
  ImportSummary,
  MediaKind,
  RemovableVolume,
  Snapshot,
  TaskInfo,
  UpdateStatus,
  ViewRef,
} from "../bridge";
import type { FolderHandlers } from "../roots/handlers/folders";
import type { ImportHandlers } from "../roots/handlers/imports";
import type { PeopleHandlers } from "../roots/handlers/people";
import type { SettingsHandlers } from "../roots/handlers/settings";
import type { SharingHandlers } from "../roots/handlers/sharing";
import type { SortingHandlers } from "../roots/handlers/sorting";
import type { ViewHandlers } from "../roots/handlers/view";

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

// One handler per user request, by area: each area's module says what its
// handlers do and makes them for the root.
export interface RootHandlers
  extends
    ViewHandlers,
    SortingHandlers,
    FolderHandlers,
    PeopleHandlers,
    ImportHandlers,
    SettingsHandlers,
    SharingHandlers {}

export type MainScreenProps = RootValues & RootHandlers;
