// The records the core sends, as the interface reads them.
import type { MediaKind } from "./mediaKind";

export interface MediaItem {
  id: number;
  name: string;
  kind: MediaKind;
  takenAt: string;
  groupAt: string;
  folder: string | null;
}

export interface FolderEntry {
  name: string;
  label: string;
  depth: number;
  count: number;
}

export interface ViewCounts {
  library: number;
  inbox: number;
  trash: number;
}

export interface PersonEntry {
  id: number;
  name: string;
  count: number;
  hidden: boolean;
  cover: string | null;
}

export type FacesMode = "on" | "pause" | "off";

export interface Snapshot {
  media: MediaItem[];
  folders: FolderEntry[];
  counts: ViewCounts;
  view: string;
  people: PersonEntry[];
  facesMode: FacesMode;
  facesDone: number;
  facesTotal: number;
  facesRunning: boolean;
  askEmptyFolder: boolean;
  backupPath: string;
  backupMirror: boolean;
  backupAt: string;
}

export interface ImportSummary {
  imported: number;
  duplicates: number;
  failed: number;
  examined: number;
  detail: string | null;
  deletable: number;
  canDeleteSources: boolean;
  deleteNote: string | null;
  inferior?: number;
  ignored?: number;
}

export interface Bootstrap {
  libraryPath: string;
  thumbPx: number;
  version: string;
  snapshot: Snapshot;
  lastImport: ImportSummary | null;
  updateNotice: string | null;
  openView: string;
  facesMode: FacesMode;
  // The name of the face recogniser the program holds.
  recogniser: string;
  // The scheme and host the feedback form is sent to; absent or empty when
  // the program has none set.
  feedbackSite?: string;
}

export interface OriginalsReport {
  deleted: number;
  skipped: number;
  remaining: number;
}

export interface RemovableVolume {
  label: string;
  path: string;
}

export interface FolderTally {
  photos: number;
  videos: number;
}

export interface DuplicateCopy {
  key: string;
  name: string;
  folder: string;
  bytes: number;
  width: number;
  height: number;
  catalog: boolean;
}

export interface DuplicateGroup {
  copies: DuplicateCopy[];
  best: string;
}

export interface PreviewInfo {
  path: string;
  kind: MediaKind;
  native: boolean;
}

export interface UpdateStatus {
  currentVersion: string;
  latestVersion: string;
  updateAvailable: boolean;
  downloadUrl: string;
  msiUrl: string | null;
  message: string;
}

export interface ApplyUpdateReply {
  relaunch: boolean;
}

export interface TaskInfo {
  id: string;
  label: string;
  done: number;
  total: number;
  ratio: number | null;
  paused: boolean;
}

export interface ImportProgress {
  current: number;
  total: number;
  filename: string;
}

export interface ThumbReady {
  id: number;
  path: string;
}

export interface FacesProgress {
  done: number;
  total: number;
  running: boolean;
}
