import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { rootDouble, settle } from "../../testing/rootDouble";
import { snapshotOf } from "../../testing/screenProps";
import type { RootState } from "../rootState";
import { settingsHandlers } from "./settings";

const root = (answers: Record<string, unknown> = {}, changes: Partial<RootState["screen"]> = {}) => {
  const double = rootDouble(answers, changes);
  return { ...double, h: settingsHandlers(double.ctx) };
};

describe("the thumbnail size", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("follows the slider at once and is saved 180 ms after the last change", async () => {
    const { core, h, state, ctx } = root({ set_thumb_px: (a: { px: number }) => a.px });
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
    ctx.end();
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
});
