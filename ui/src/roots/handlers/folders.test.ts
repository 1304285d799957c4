import { describe, expect, it } from "vitest";
import type { ViewRef } from "../../bridge";
import { rootDouble, settle } from "../../testing/rootDouble";
import { snapshotOf } from "../../testing/screenProps";
import { folderHandlers } from "./folders";

const root = (answers: Record<string, unknown>, view: ViewRef) => {
  const double = rootDouble(answers, { view });
  return { ...double, h: folderHandlers(double.ctx) };
};

const folder = (name: string): ViewRef => ({ type: "folder", name });

describe("the view after a folder is renamed", () => {
  it.each([
    ["follows its own folder", folder("Vacances"), folder("Été")],
    ["follows a sub-folder under the new parent name", folder("Vacances/Italie"), folder("Été/Italie")],
    ["stays on another folder", folder("Famille"), folder("Famille")],
    ["stays on the library", { type: "library" } as ViewRef, { type: "library" } as ViewRef],
  ])("%s", async (_case, view, after) => {
    const { core, h, state } = root({ rename_folder: snapshotOf() }, view);
    h.onRenameFolder("Vacances", "Été");
    await settle();
    expect(core.named("rename_folder")).toHaveLength(1);
    expect(state().screen.view).toEqual(after);
  });
});

describe("the view after folders are deleted", () => {
  it.each([
    ["opens the library when its folder goes", folder("Vacances"), { type: "library" }],
    ["opens the library when a folder above it goes", folder("Vacances/Italie"), { type: "library" }],
    ["stays on a folder whose name only begins alike", folder("Vacances2"), folder("Vacances2")],
  ])("%s", async (_case, view, after) => {
    const { core, h, state } = root({ delete_folders: snapshotOf() }, view);
    h.onDeleteFolders(["Vacances"], "trash");
    await settle();
    expect(core.named("delete_folders")[0].args).toMatchObject({ paths: ["Vacances"], destination: "trash" });
    expect(state().screen.view).toEqual(after);
  });
});
