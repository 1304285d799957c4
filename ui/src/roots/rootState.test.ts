import { describe, expect, it } from "vitest";
import type { Bootstrap, ImportSummary, Snapshot } from "../bridge";
import { item } from "../grids/testItems";
import { initialRootState, rootReducer, type RootAction, type RootState } from "./rootState";

// Frozen all the way down: a reducer that edits the state it is given, or a
// list of it, throws here instead of passing.
function frozen<T>(value: T): T {
  if (value !== null && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) frozen(v);
  }
  return value;
}

function run(...actions: RootAction[]): RootState {
  return actions.reduce((state, action) => frozen(rootReducer(state, action)), frozen(initialRootState));
}

const media = [1, 2, 3, 4, 5].map((id) => item(id, "2026-10-19"));

function snapshot(ids: number[], changes: Partial<Snapshot> = {}): Snapshot {
  return {
    media: ids.map((id) => item(id, "2026-10-19")),
    folders: [{ name: "Vacances", label: "Vacances", depth: 0, count: ids.length }],
    counts: { library: ids.length, inbox: 1, trash: 2 },
    view: "library",
    people: [{ id: 7, name: "Léa", count: 3, hidden: false, cover: null }],
    facesMode: "pause",
    facesDone: 4,
    facesTotal: 9,
    facesRunning: true,
    askEmptyFolder: false,
    backupPath: "/sauvegarde",
    backupMirror: true,
    backupAt: "2026-10-19T10:00:00Z",
    ...changes,
  };
}

function record(openView: string, ids: number[] = [1, 2, 3]): Bootstrap {
  return {
    libraryPath: "/photos",
    thumbPx: 140,
    version: "0.4.1",
    snapshot: snapshot(ids),
    lastImport: summary(2),
    updateNotice: "Mise à jour faite.",
    openView,
    facesMode: "off",
    recogniser: "fr_feature-0.0.1-sum4",
  };
}

function summary(imported: number): ImportSummary {
  return {
    imported,
    duplicates: 1,
    failed: 0,
    examined: imported + 1,
    detail: null,
    deletable: 3,
    canDeleteSources: true,
    deleteNote: null,
  };
}

const loaded: RootAction = { type: "snapshot", snapshot: { ...snapshot([]), media } };

describe("a Snapshot applied", () => {
  it("replaces every list and setting it carries, and keeps the view", () => {
    const s = snapshot([3, 4]);
    const state = run(
      { type: "switchView", view: { type: "folder", name: "Vacances" } },
      { type: "snapshot", snapshot: s },
    );
    // All but its view key, which the root holds as the view on screen.
    const carried: Partial<Snapshot> = { ...s };
    delete carried.view;
    expect(state.screen).toMatchObject(carried);
    expect(state.screen.view).toEqual({ type: "folder", name: "Vacances" });
    // Loading ends with the caller's word, not with the Snapshot.
    expect(state.screen.loading).toBe(true);
  });

  it("keeps the selected ids still in the list, in their order", () => {
    const state = run(
      loaded,
      { type: "toggleSelect", id: 5, range: false },
      { type: "toggleSelect", id: 2, range: false },
      { type: "toggleSelect", id: 4, range: false },
      { type: "snapshot", snapshot: snapshot([1, 4, 5]) },
    );
    expect(state.screen.selected).toEqual([5, 4]);
  });

  it.each<[string, number[], number | null]>([
    ["keeps the preview on an item still there", [1, 3], 3],
    ["closes the preview whose item left the list", [1, 2], null],
  ])("%s", (_name, ids, after) => {
    const state = run(loaded, { type: "preview", id: 3 }, { type: "snapshot", snapshot: snapshot(ids) });
    expect(state.screen.previewId).toBe(after);
  });
});

describe("the view", () => {
  it("switched: the selection empties, the preview closes, it loads, and earlier Snapshots are stale", () => {
    const before = run(
      loaded,
      { type: "viewLoaded" },
      { type: "toggleSelect", id: 2, range: false },
      { type: "preview", id: 2 },
    );
    const state = frozen(rootReducer(before, { type: "switchView", view: { type: "trash" } }));
    expect(state.screen).toMatchObject({ view: { type: "trash" }, selected: [], previewId: null, loading: true });
    expect(state.viewEpoch).toBe(before.viewEpoch + 1);
    expect(state.screen.media).toBe(before.screen.media);
    expect(rootReducer(state, { type: "viewLoaded" }).screen.loading).toBe(false);
  });

  it("shown with the Snapshot just applied (a new person): the preview closes, the rest stays", () => {
    const state = run(
      loaded,
      { type: "viewLoaded" },
      { type: "toggleSelect", id: 2, range: false },
      { type: "preview", id: 2 },
      { type: "showView", view: { type: "person", id: 7, name: "Personne 7" } },
    );
    expect(state.screen).toMatchObject({
      view: { type: "person", id: 7, name: "Personne 7" },
      selected: [2],
      previewId: null,
      loading: false,
    });
    expect(state.viewEpoch).toBe(1);
  });
});

describe("start-up", () => {
  it.each<[string, string, number[], string, boolean, number | null]>([
    // name, openView, media ids, view type, settings open, preview
    ["opens the library", "", [1, 2, 3], "library", false, null],
    ["opens the inbox", "inbox", [1, 2, 3], "inbox", false, null],
    ["opens the trash", "trash", [1, 2, 3], "trash", false, null],
    ["opens the settings over the library", "settings", [1, 2, 3], "library", true, null],
    ["opens the preview on the first item", "preview", [2, 3], "library", false, 2],
    ["opens no preview on an empty library", "preview", [], "library", false, null],
  ])("%s", (_name, openView, ids, type, settingsOpen, previewId) => {
    const r = record(openView, ids);
    const state = run({ type: "bootstrap", record: r });
    expect(state.screen).toMatchObject({
      libraryPath: "/photos",
      thumbPx: 140,
      version: "0.4.1",
      recogniser: "fr_feature-0.0.1-sum4",
      summary: r.lastImport,
      updateNotice: "Mise à jour faite.",
      media: r.snapshot.media,
      // The Snapshot's mode is the later word.
      facesMode: "pause",
      view: { type },
      settingsOpen,
      previewId,
      loading: false,
    });
  });

  it("leaves a view chosen before the record came to its own Snapshot", () => {
    const chosen = run({ type: "switchView", view: { type: "trash" } });
    const state = frozen(rootReducer(chosen, { type: "bootstrap", record: record("preview") }));
    expect(state.screen).toMatchObject({ libraryPath: "/photos", thumbPx: 140, version: "0.4.1", facesMode: "off" });
    expect(state.screen).toMatchObject({ view: { type: "trash" }, media: [], previewId: null, loading: true });
  });

  it("stops loading when the record fails, unless a view was chosen meanwhile", () => {
    expect(run({ type: "bootstrapFailed" }).screen.loading).toBe(false);
    expect(run({ type: "switchView", view: { type: "inbox" } }, { type: "bootstrapFailed" }).screen.loading).toBe(true);
  });

  it("takes another library's record whole: library view, no selection, no preview", () => {
    const r = record("inbox", [8, 9]);
    const state = run(
      { type: "switchView", view: { type: "trash" } },
      loaded,
      { type: "toggleSelect", id: 1, range: false },
      { type: "preview", id: 1 },
      { type: "library", record: r },
    );
    expect(state.screen).toMatchObject({
      view: { type: "library" },
      media: r.snapshot.media,
      selected: [],
      previewId: null,
      libraryPath: "/photos",
      thumbPx: 140,
      summary: r.lastImport,
    });
    expect(state.viewEpoch).toBe(2);
  });
});

describe("selection and preview", () => {
  it("makes a range from the anchor of the last plain click, and a second range from the same anchor", () => {
    const first = run(
      loaded,
      { type: "toggleSelect", id: 2, range: false },
      { type: "toggleSelect", id: 4, range: true },
    );
    expect(first.screen.selected).toEqual([2, 3, 4]);
    const second = frozen(rootReducer(first, { type: "toggleSelect", id: 1, range: true }));
    expect(second.screen.selected).toEqual([1, 2]);
    expect(frozen(rootReducer(second, { type: "clearSelection" })).screen.selected).toEqual([]);
  });

  it.each<[string, number | null, 1 | -1, number | null]>([
    ["steps to the next item", 2, 1, 3],
    ["steps to the item before", 2, -1, 1],
    ["stays on the last item", 5, 1, 5],
    ["stays on the first item", 1, -1, 1],
    ["opens nothing when closed", null, 1, null],
  ])("%s", (_name, open, step, after) => {
    expect(run(loaded, { type: "preview", id: open }, { type: "previewStep", step }).screen.previewId).toBe(after);
  });

  it("opens no preview on an id not in the list", () => {
    expect(run(loaded, { type: "preview", id: 42 }).screen.previewId).toBe(null);
  });
});

describe("the import sheet", () => {
  const progress = { current: 3, total: 10, filename: "IMG_3.jpg" };

  it("opens on its sources, turns to the drives, and closes on its sources", () => {
    const usb = run({ type: "importSheet", open: true }, { type: "usbPage" });
    expect(usb.screen).toMatchObject({ importOpen: true, importStep: "usb" });
    expect(frozen(rootReducer(usb, { type: "importSheet", open: false })).screen).toMatchObject({
      importOpen: false,
      importStep: "home",
    });
  });

  it("shows the progress of the import under way, and cannot close meanwhile", () => {
    const state = run({ type: "importSheet", open: true }, { type: "importStarted" });
    expect(state.screen.progress).toEqual({ current: 0, total: 0, filename: "Préparation…" });
    const moving = frozen(rootReducer(state, { type: "importProgress", progress }));
    expect(moving.screen.progress).toEqual(progress);
    expect(rootReducer(moving, { type: "importSheet", open: false })).toBe(moving);
  });

  it.each<[string, RootAction[]]>([
    ["before any import", []],
    ["after the import's answer", [{ type: "importStarted" }, { type: "imported", summary: summary(0) }]],
    ["after the import failed", [{ type: "importStarted" }, { type: "importFailed" }]],
  ])("drops progress that comes %s", (_name, actions) => {
    expect(run(...actions, { type: "importProgress", progress }).screen.progress).toBe(null);
  });

  it("ends on the inbox, closed, with its summary, when something was imported", () => {
    const s = summary(4);
    const state = run(
      loaded,
      { type: "viewLoaded" },
      { type: "toggleSelect", id: 2, range: false },
      { type: "preview", id: 2 },
      { type: "importSheet", open: true },
      { type: "usbPage" },
      { type: "importStarted" },
      { type: "imported", summary: s },
    );
    expect(state.screen).toMatchObject({
      view: { type: "inbox" },
      summary: s,
      progress: null,
      importOpen: false,
      importStep: "home",
      selected: [],
      previewId: null,
    });
    expect(state.viewEpoch).toBe(1);
  });

  it("stays on the view on screen when nothing was imported", () => {
    const state = run(
      { type: "switchView", view: { type: "trash" } },
      { type: "importStarted" },
      { type: "imported", summary: summary(0) },
    );
    expect(state.screen.view).toEqual({ type: "trash" });
    expect(state.screen.summary?.imported).toBe(0);
    expect(state.viewEpoch).toBe(1);
  });

  it("stays open when the import failed", () => {
    const state = run({ type: "importSheet", open: true }, { type: "importStarted" }, { type: "importFailed" });
    expect(state.screen).toMatchObject({ importOpen: true, progress: null, summary: null });
  });
});

describe("notices and settings", () => {
  it("keeps the summary's other members when originals were deleted", () => {
    const s = summary(3);
    const some = run(
      { type: "summary", summary: s },
      {
        type: "originalsDeleted",
        report: { deleted: 2, skipped: 0, remaining: 1 },
      },
    );
    expect(some.screen.summary).toEqual({ ...s, deletable: 1, canDeleteSources: true });
    const none = frozen(
      rootReducer(some, { type: "originalsDeleted", report: { deleted: 1, skipped: 0, remaining: 0 } }),
    );
    expect(none.screen.summary).toEqual({ ...s, deletable: 0, canDeleteSources: false });
  });

  it("shows no summary again when originals are deleted after it was dismissed", () => {
    const state = run(
      { type: "summary", summary: summary(3) },
      { type: "summary", summary: null },
      {
        type: "originalsDeleted",
        report: { deleted: 1, skipped: 0, remaining: 0 },
      },
    );
    expect(state.screen.summary).toBe(null);
  });

  it("takes the faces counters of the event and leaves the lists", () => {
    const state = run(loaded, { type: "facesProgress", progress: { done: 40, total: 90, running: false } });
    expect(state.screen).toMatchObject({ facesDone: 40, facesTotal: 90, facesRunning: false, media });
  });

  it.each<[string, RootAction, Partial<RootState["screen"]>]>([
    ["the settings sheet", { type: "settingsOpen", open: true }, { settingsOpen: true }],
    [
      "the drives",
      { type: "volumes", volumes: [{ label: "CLÉ", path: "/media/cle" }] },
      { volumes: [{ label: "CLÉ", path: "/media/cle" }] },
    ],
    ["the thumbnail size", { type: "thumbPx", px: 120 }, { thumbPx: 120 }],
    ["the backup time", { type: "backupDone", at: "2026-10-20T08:00:00Z" }, { backupAt: "2026-10-20T08:00:00Z" }],
    ["an update check under way", { type: "checkingUpdate", checking: true }, { checkingUpdate: true }],
    ["the duplicates count", { type: "duplicates", count: 6 }, { duplicateCount: 6 }],
    ["the update notice dismissed", { type: "dismissNotice" }, { updateNotice: null }],
  ])("sets %s and nothing else", (_name, action, changes) => {
    const before = run({ type: "bootstrap", record: record("") });
    expect(frozen(rootReducer(before, action))).toEqual({ ...before, screen: { ...before.screen, ...changes } });
  });
});
