import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, snapshotOf } from "../testing/screenProps";
import { makeRoot } from "./rootHandlers";
import { initialRootState, rootReducer, type RootAction, type RootState } from "./rootState";

// A root over the real reducer, with the toasts and failures it shows.
function root(answers: Record<string, unknown> = {}, changes: Partial<RootState["screen"]> = {}, canPick = true) {
  const core = fakeCore({ snapshot: snapshotOf(), ...answers });
  let state: RootState = { ...initialRootState, screen: { ...initialRootState.screen, ...changes } };
  const toasts: string[] = [];
  const failures: unknown[] = [];
  const r = makeRoot({
    current: () => state,
    dispatch: (action: RootAction) => {
      state = rootReducer(state, action);
    },
    showToast: (text) => toasts.push(text),
    showError: (failure) => failures.push(failure),
    requestThumbs: () => undefined,
    clearThumbs: () => undefined,
    canPickFolder: () => canPick,
  });
  return { core, r, h: r.handlers, toasts, failures, state: () => state };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the thumbnail size", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("follows the slider at once and is saved 180 ms after the last change", async () => {
    const { core, h, state, r } = root({ set_thumb_px: (a: { px: number }) => a.px });
    for (const px of [140, 160, 180, 200]) {
      h.onThumb(px);
      expect(state().screen.thumbPx).toBe(px);
      vi.advanceTimersByTime(100);
    }
    expect(core.named("set_thumb_px")).toHaveLength(0);
    vi.advanceTimersByTime(79);
    expect(core.named("set_thumb_px")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(core.named("set_thumb_px")).toEqual([{ name: "set_thumb_px", args: { px: 200 } }]);
    r.dispose();
  });
});

describe("the settings' commands", () => {
  it("sends the mirror flag with an empty path, which keeps the backup folder unset", async () => {
    const { core, h } = root({ set_backup: snapshotOf() });
    h.onBackupMirror(true);
    await settle();
    expect(core.named("set_backup")).toEqual([
      { name: "set_backup", args: { path: "", mirror: true, view: "library" } },
    ]);
  });

  it("takes a typed backup folder without the folder dialog", async () => {
    const { core, h, state } = root(
      { set_backup: snapshotOf({ backupPath: "/media/copie", backupMirror: true }) },
      { backupMirror: true },
    );
    h.onPickBackup("/media/copie");
    await settle();
    expect(core.named("plugin:dialog|open")).toHaveLength(0);
    expect(core.named("set_backup")[0].args).toEqual({ path: "/media/copie", mirror: true, view: "library" });
    expect(state().screen.backupPath).toBe("/media/copie");
  });

  it("switches to a typed library folder and shows its record", async () => {
    const record = {
      libraryPath: "/tmp/nouvelle",
      thumbPx: 220,
      version: "0.3.0",
      snapshot: snapshotOf(),
      lastImport: null,
      updateNotice: null,
      openView: "library",
      facesMode: "on",
    };
    const { core, h, state } = root({ set_library_path: record });
    h.onPickLibrary("/tmp/nouvelle");
    await settle();
    expect(core.named("set_library_path")).toEqual([{ name: "set_library_path", args: { path: "/tmp/nouvelle" } }]);
    expect(state().screen.libraryPath).toBe("/tmp/nouvelle");
  });

  it.each([true, false])("restarts the face analysis with keep %s", async (keep) => {
    const { core, h } = root();
    h.onRescanFaces(keep);
    await settle();
    expect(core.named("rescan_faces")).toEqual([{ name: "rescan_faces", args: { keep } }]);
  });

  it("runs the backup and stores when it ended", async () => {
    const { core, h, state, toasts } = root({ run_backup: "2026-12-17T09:30:00" });
    h.onRunBackup();
    await settle();
    expect(core.named("run_backup")).toHaveLength(1);
    expect(state().screen.backupAt).toBe("2026-12-17T09:30:00");
    expect(toasts).toEqual(["Copie de sauvegarde terminée."]);
  });

  it("shows a hidden group again", async () => {
    const { core, h } = root({ set_person_hidden: snapshotOf() });
    h.onHidePerson(8, false);
    await settle();
    expect(core.named("set_person_hidden")).toEqual([
      { name: "set_person_hidden", args: { id: 8, hidden: false, view: "library" } },
    ]);
  });
});

describe("the people's commands", () => {
  it("asks for the covers anew after the group's photo changed", async () => {
    const { core, h, state } = root({ set_group_cover: snapshotOf({ view: "person:3" }) });
    expect(state().screen.coverVersion).toBe(0);
    h.onSetCover(3, 41);
    await settle();
    expect(core.named("set_group_cover")).toEqual([
      { name: "set_group_cover", args: { personId: 3, mediaId: 41, view: "library" } },
    ]);
    expect(state().screen.coverVersion).toBe(1);
  });
});

describe("sharing", () => {
  it("falls back to a folder copy when the share sheet cannot open", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { core, h, toasts } = root({
      share_media: new Error("Partage impossible."),
      "plugin:dialog|open": "/tmp/partage",
      export_media: 2,
    });
    h.onShare([4, 5], true, false);
    await vi.waitFor(() => expect(toasts).toHaveLength(2));
    expect(core.named("share_media")).toEqual([{ name: "share_media", args: { ids: [4, 5], compressed: true } }]);
    expect(core.named("plugin:dialog|open")[0].args).toEqual({
      options: { directory: true, multiple: false, title: "Copier la version compressée" },
    });
    expect(core.named("export_media")).toEqual([
      { name: "export_media", args: { ids: [4, 5], compressed: true, dest: "/tmp/partage" } },
    ]);
    expect(toasts).toEqual([
      "Le partage n'a pas pu s'ouvrir. Choisissez un dossier où copier les fichiers.",
      "2 fichiers copiés.",
    ]);
  });

  it("copies into a folder without the share sheet when asked, and ends with a cancelled dialog", async () => {
    const { core, h, toasts } = root({ "plugin:dialog|open": null, export_media: 1 });
    h.onShare([4], false, true);
    await settle();
    expect(core.named("share_media")).toHaveLength(0);
    expect(core.named("plugin:dialog|open")[0].args).toMatchObject({ options: { title: "Copier les fichiers" } });
    expect(core.named("export_media")).toHaveLength(0);
    expect(toasts).toEqual([]);
  });
});

describe("sharing where no folder chooser exists", () => {
  it("waits for a typed folder after the share sheet failed, then copies into it", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { core, h, toasts, state } = root(
      { share_media: new Error("Fenêtre introuvable"), export_media: 2 },
      {},
      false,
    );
    h.onShare([4, 5], true, false);
    await vi.waitFor(() => expect(state().screen.copyAsk).toEqual({ ids: [4, 5], compressed: true }));
    expect(core.named("plugin:dialog|open")).toHaveLength(0);
    expect(core.named("export_media")).toHaveLength(0);
    h.onCopyPath("/tmp/partage");
    expect(state().screen.copyAsk).toBeNull();
    await vi.waitFor(() => expect(toasts).toHaveLength(2));
    expect(core.named("export_media")).toEqual([
      { name: "export_media", args: { ids: [4, 5], compressed: true, dest: "/tmp/partage" } },
    ]);
    expect(toasts[1]).toBe("2 fichiers copiés.");
  });

  it("copies nothing when the typed folder is given up", async () => {
    const { core, h, state, toasts } = root({ export_media: 1 }, {}, false);
    h.onShare([4], false, true);
    expect(state().screen.copyAsk).toEqual({ ids: [4], compressed: false });
    h.onCopyPath(null);
    await settle();
    expect(state().screen.copyAsk).toBeNull();
    expect(core.named("export_media")).toHaveLength(0);
    expect(core.named("share_media")).toHaveLength(0);
    expect(toasts).toEqual([]);
  });
});

describe("the feedback", () => {
  it("sends nothing without a site set by the core", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const { h } = root({ system_label: "Debian 12" });
    await expect(h.onFeedback("bug", "Un souci", "", "")).rejects.toBe("http");
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });
});
