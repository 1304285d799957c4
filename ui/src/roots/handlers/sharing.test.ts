import { describe, expect, it, vi } from "vitest";
import { rootDouble, settle } from "../../testing/rootDouble";
import type { RootState } from "../rootState";
import { sharingHandlers } from "./sharing";

// The feedback site is the start-up record's: none here.
const root = (answers: Record<string, unknown> = {}, changes: Partial<RootState["screen"]> = {}, canPick = true) => {
  const double = rootDouble(answers, changes, canPick);
  return { ...double, h: sharingHandlers(double.ctx, () => "") };
};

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
