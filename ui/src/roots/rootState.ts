// The root's state and the one function that changes it.  The lists of the
// view on screen are always replaced by a Snapshot, never edited here; the
// other values are the sheets, notices and settings around them.  The
// reducer is pure: the root's handlers make the calls and dispatch what the
// core answered.
import type {
  Bootstrap,
  FacesProgress,
  ImportProgress,
  ImportSummary,
  OriginalsReport,
  RemovableVolume,
  Snapshot,
  UpdateStatus,
  ViewRef,
} from "../bridge";
import type { CopyRequest, RootValues, SnapshotValues } from "../screens/mainScreenProps";
import { texts } from "../texts";
import { keepSelected, openViewRef, toggleSelection } from "./rootRules";

// What the reducer holds of the values handed to the main screen; the
// preview, the toast, the task list and the thumbnails have hooks of their own.
export type ScreenState = Omit<RootValues, "preview" | "toast" | "tasks" | "thumbUrl" | "canPickFolder">;

export interface RootState {
  screen: ScreenState;
  // Start of the next shift range: the id last toggled by a selection click
  // that made no range.
  anchor: number | null;
  // Counts the changes of the view on screen.  A Snapshot asked before the
  // latest change belongs to a view no longer shown: its caller drops it.
  viewEpoch: number;
}

// The lists and settings before the first Snapshot: nothing in them, every
// setting at its default.  A new object each time: the lists are not shared.
export function emptySnapshot(): SnapshotValues {
  return {
    media: [],
    folders: [],
    counts: { library: 0, inbox: 0, trash: 0 },
    people: [],
    facesMode: "on",
    facesDone: 0,
    facesTotal: 0,
    facesRunning: false,
    askEmptyFolder: true,
    backupPath: "",
    backupMirror: false,
    backupAt: "",
  };
}

export const initialRootState: RootState = {
  screen: {
    ...emptySnapshot(),
    view: { type: "library" },
    thumbPx: 180,
    libraryPath: "",
    version: "0.3.0",
    recogniser: "",
    summary: null,
    updateNotice: null,
    updateInfo: null,
    checkingUpdate: false,
    selected: [],
    previewId: null,
    settingsOpen: false,
    importOpen: false,
    importStep: "home",
    volumes: [],
    progress: null,
    duplicateCount: 0,
    coverVersion: 0,
    loading: true,
    copyAsk: null,
  },
  anchor: null,
  viewEpoch: 0,
};

export type RootAction =
  // Start-up: the record, or its failure.
  | { type: "bootstrap"; record: Bootstrap }
  | { type: "bootstrapFailed" }
  // A command's answer for the view on screen.
  | { type: "snapshot"; snapshot: Snapshot }
  // Another view, asked for by the user: its Snapshot is on the way.
  | { type: "switchView"; view: ViewRef }
  // Another view whose Snapshot is the one just applied.
  | { type: "showView"; view: ViewRef }
  | { type: "viewLoaded" }
  // The library folder changed: the record of the new one.
  | { type: "library"; record: Bootstrap }
  | { type: "toggleSelect"; id: number; range: boolean }
  | { type: "clearSelection" }
  | { type: "preview"; id: number | null }
  | { type: "previewStep"; step: 1 | -1 }
  | { type: "settingsOpen"; open: boolean }
  | { type: "importSheet"; open: boolean }
  | { type: "usbPage" }
  | { type: "volumes"; volumes: RemovableVolume[] }
  | { type: "importStarted" }
  | { type: "importProgress"; progress: ImportProgress }
  | { type: "imported"; summary: ImportSummary }
  | { type: "importFailed" }
  | { type: "summary"; summary: ImportSummary | null }
  | { type: "originalsDeleted"; report: OriginalsReport }
  | { type: "thumbPx"; px: number }
  | { type: "backupDone"; at: string }
  | { type: "checkingUpdate"; checking: boolean }
  | { type: "updateInfo"; info: UpdateStatus }
  | { type: "dismissNotice" }
  | { type: "duplicates"; count: number }
  | { type: "facesProgress"; progress: FacesProgress }
  // A command that may have changed a person's cover answered.
  | { type: "coversChanged" }
  | { type: "copyAsk"; ask: CopyRequest | null };

function put(state: RootState, changes: Partial<ScreenState>): RootState {
  return { ...state, screen: { ...state.screen, ...changes } };
}

// The preview stays open only on an item of the list: the keys would
// otherwise act on an item no longer on screen.
function previewIn(id: number | null, media: ScreenState["media"]): number | null {
  return id !== null && media.some((m) => m.id === id) ? id : null;
}

// Every list and setting of the Snapshot is replaced (the core always sends
// them all); the selection keeps the ids still in the list; the view stays.
function withSnapshot(screen: ScreenState, s: Snapshot): ScreenState {
  return {
    ...screen,
    media: s.media,
    folders: s.folders,
    counts: s.counts,
    people: s.people,
    facesMode: s.facesMode,
    facesDone: s.facesDone,
    facesTotal: s.facesTotal,
    facesRunning: s.facesRunning,
    askEmptyFolder: s.askEmptyFolder,
    backupPath: s.backupPath,
    backupMirror: s.backupMirror,
    backupAt: s.backupAt,
    selected: keepSelected(screen.selected, s.media),
    previewId: previewIn(screen.previewId, s.media),
  };
}

// Changing the view closes the preview, and Snapshots still on their way
// for the old view no longer apply.
function changeView(state: RootState, view: ViewRef, changes: Partial<ScreenState> = {}): RootState {
  return { ...put(state, { view, previewId: null, ...changes }), viewEpoch: state.viewEpoch + 1 };
}

export function rootReducer(state: RootState, action: RootAction): RootState {
  const screen = state.screen;
  switch (action.type) {
    case "bootstrap": {
      const r = action.record;
      const started = put(state, {
        libraryPath: r.libraryPath,
        thumbPx: r.thumbPx,
        version: r.version,
        recogniser: r.recogniser,
        summary: r.lastImport,
        updateNotice: r.updateNotice,
        facesMode: r.facesMode,
      });
      // A view chosen before the record came has its own Snapshot on the way.
      if (state.viewEpoch !== 0) return started;
      const media = r.snapshot.media;
      return {
        ...started,
        screen: {
          ...withSnapshot(started.screen, r.snapshot),
          view: openViewRef(r.openView),
          settingsOpen: r.openView === "settings" || screen.settingsOpen,
          previewId: r.openView === "preview" && media.length > 0 ? media[0].id : previewIn(screen.previewId, media),
          loading: false,
        },
      };
    }
    case "bootstrapFailed":
      return state.viewEpoch === 0 ? put(state, { loading: false }) : state;
    case "snapshot":
      return { ...state, screen: withSnapshot(screen, action.snapshot) };
    case "switchView":
      return changeView(state, action.view, { selected: [], loading: true });
    case "showView":
      return changeView(state, action.view);
    case "viewLoaded":
      return put(state, { loading: false });
    case "library": {
      const r = action.record;
      const changed = changeView(state, { type: "library" }, { selected: [] });
      return {
        ...changed,
        screen: {
          ...withSnapshot(changed.screen, r.snapshot),
          libraryPath: r.libraryPath,
          thumbPx: r.thumbPx,
          // The import records in use are the new library's.
          summary: r.lastImport,
        },
      };
    }
    case "toggleSelect": {
      const next = toggleSelection(
        { selected: screen.selected, anchor: state.anchor },
        screen.media,
        action.id,
        action.range,
      );
      return { ...put(state, { selected: next.selected }), anchor: next.anchor };
    }
    case "clearSelection":
      return put(state, { selected: [] });
    case "preview":
      return put(state, { previewId: previewIn(action.id, screen.media) });
    case "previewStep": {
      if (screen.previewId === null) return state;
      const at = screen.media.findIndex((m) => m.id === screen.previewId);
      const next = at >= 0 ? screen.media[at + action.step] : undefined;
      return next ? put(state, { previewId: next.id }) : state;
    }
    case "settingsOpen":
      return put(state, { settingsOpen: action.open });
    case "importSheet":
      // The sheet cannot be closed while an import is under way.
      if (!action.open && screen.progress !== null) return state;
      return put(state, { importOpen: action.open, importStep: "home" });
    case "usbPage":
      return put(state, { importStep: "usb" });
    case "volumes":
      return put(state, { volumes: action.volumes });
    case "importStarted":
      return put(state, { progress: { current: 0, total: 0, filename: texts.preparing } });
    case "importProgress":
      // Progress comes on another road than the import's answer and may come
      // after it: once the import has ended it is dropped, or the sheet would
      // show an import that has ended, and could not close.
      return screen.progress === null ? state : put(state, { progress: action.progress });
    case "imported": {
      const ended: Partial<ScreenState> = {
        summary: action.summary,
        progress: null,
        importOpen: false,
        importStep: "home",
        selected: [],
      };
      return action.summary.imported > 0 ? changeView(state, { type: "inbox" }, ended) : put(state, ended);
    }
    case "importFailed":
      return put(state, { progress: null });
    case "summary":
      return put(state, { summary: action.summary });
    case "originalsDeleted": {
      const shown = screen.summary;
      if (shown === null) return state;
      const remaining = action.report.remaining;
      return put(state, { summary: { ...shown, deletable: remaining, canDeleteSources: remaining > 0 } });
    }
    case "thumbPx":
      return put(state, { thumbPx: action.px });
    case "backupDone":
      return put(state, { backupAt: action.at });
    case "checkingUpdate":
      return put(state, { checkingUpdate: action.checking });
    case "updateInfo":
      return put(state, { updateInfo: action.info });
    case "dismissNotice":
      return put(state, { updateNotice: null });
    case "duplicates":
      return put(state, { duplicateCount: action.count });
    case "copyAsk":
      return put(state, { copyAsk: action.ask });
    case "coversChanged":
      return put(state, { coverVersion: state.screen.coverVersion + 1 });
    case "facesProgress": {
      const { done, total, running } = action.progress;
      return put(state, { facesDone: done, facesTotal: total, facesRunning: running });
    }
  }
}
