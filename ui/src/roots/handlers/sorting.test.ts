import { describe, expect, it } from "vitest";
import { item } from "../../grids/testItems";
import { rootDouble, settle } from "../../testing/rootDouble";
import { snapshotOf } from "../../testing/screenProps";
import type { RootState } from "../rootState";
import { sortingHandlers } from "./sorting";

const media = (ids: number[]) => ids.map((id) => item(id, "2026-10-19"));

const root = (answers: Record<string, unknown>, changes: Partial<RootState["screen"]>) => {
  const double = rootDouble(answers, changes);
  return { ...double, h: sortingHandlers(double.ctx) };
};

describe("the preview after a trash", () => {
  it.each([
    ["moves to the next item", [1, 2, 3], 2, [2], 3],
    ["moves to the item before when the last one goes", [1, 2, 3], 3, [3], 2],
    ["closes when the only item goes", [1], 1, [1], null],
    ["stays when its item stays", [1, 2, 3], 1, [3], 1],
  ])("%s", async (_case, ids, shown, trashed, after) => {
    const kept = ids.filter((id) => !trashed.includes(id));
    const { core, h, state } = root(
      { trash_media: snapshotOf({ media: media(kept) }) },
      { media: media(ids), previewId: shown },
    );
    h.onTrash(trashed);
    await settle();
    expect(core.named("trash_media")).toEqual([{ name: "trash_media", args: { ids: trashed, view: "library" } }]);
    expect(state().screen.previewId).toBe(after);
  });
});

describe("a move into a folder", () => {
  it.each([
    ["closes the preview of a moved item in the inbox", { type: "inbox" as const }, null],
    ["keeps the preview elsewhere", { type: "library" as const }, 2],
  ])("empties the selection and %s", async (_case, view, after) => {
    const { core, h, state } = root(
      { move_to_folder: snapshotOf({ media: media([1, 2, 3]) }) },
      { view, media: media([1, 2, 3]), selected: [1, 2], previewId: 2 },
    );
    h.onMove("Vacances", [1, 2]);
    await settle();
    expect(core.named("move_to_folder")[0].args).toMatchObject({ ids: [1, 2], folder: "Vacances" });
    expect(state().screen.selected).toEqual([]);
    expect(state().screen.previewId).toBe(after);
  });
});
