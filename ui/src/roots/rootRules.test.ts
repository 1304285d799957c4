import { describe, expect, it } from "vitest";
import { item } from "../grids/testItems";
import {
  facesReloadDue,
  folderIsDeleted,
  keepSelected,
  openViewRef,
  previewAfterTrash,
  previewPlace,
  renamedPath,
  taskEnded,
  toggleSelection,
} from "./rootRules";

const media = [1, 2, 3, 4, 5].map((id) => item(id, "2026-10-19"));

describe("selection clicks", () => {
  it.each<[string, number[], number | null, number, boolean, number[], number | null]>([
    // name, selected, anchor, id, range, selected after, anchor after
    ["a plain click adds the item and makes it the anchor", [], null, 2, false, [2], 2],
    ["a plain click on a selected item takes it out", [2, 4], 4, 2, false, [4], 2],
    ["a shift click without an anchor toggles like a plain one", [], null, 3, true, [3], 3],
    ["a shift click makes the range from the anchor, in list order", [5], 2, 4, true, [2, 3, 4], 2],
    ["a range upwards", [], 4, 1, true, [1, 2, 3, 4], 4],
    ["a range ignores what was selected before", [1, 5], 3, 3, true, [3], 3],
    ["an anchor no longer in the list toggles", [2], 99, 3, true, [2, 3], 3],
  ])("%s", (_name, selected, anchor, id, range, after, anchorAfter) => {
    expect(toggleSelection({ selected, anchor }, media, id, range)).toEqual({ selected: after, anchor: anchorAfter });
  });

  it("keeps a second range from the same anchor", () => {
    const first = toggleSelection({ selected: [], anchor: 2 }, media, 4, true);
    expect(toggleSelection(first, media, 1, true)).toEqual({ selected: [1, 2], anchor: 2 });
  });

  it("keeps only the selected ids still in a new list, in their order", () => {
    expect(keepSelected([5, 9, 1], media)).toEqual([5, 1]);
    expect(keepSelected([], media)).toEqual([]);
  });
});

describe("the preview after a trash", () => {
  it.each<[string, number, number[], number[], number | null]>([
    // name, position shown, trashed, new list, preview after
    ["moves to the next item", 1, [2], [1, 3, 4, 5], 3],
    ["moves to the item before when the last one goes", 4, [5], [1, 2, 3, 4], 4],
    ["closes when the only item goes", 0, [1], [], null],
    ["closes when the neighbour was trashed too", 1, [2, 3], [1, 4, 5], null],
    ["closes when the neighbour left the list otherwise", 1, [2], [1, 4, 5], null],
    ["closes when the item was not in the list", -1, [2], [1, 3], null],
  ])("%s", (_name, position, ids, after, next) => {
    const old = position === 0 && after.length === 0 ? [media[0]] : media;
    expect(
      previewAfterTrash(
        old,
        after.map((id) => item(id, "")),
        position,
        ids,
      ),
    ).toBe(next);
  });
});

describe("renamedPath", () => {
  it.each([
    ["Vacances/Italie", "Vacances", "Voyages", "Voyages/Italie"],
    ["Vacances", "Vacances", "Voyages", "Voyages"],
    ["Vacances/Italie", "Vacances/Italie", "Rome", "Vacances/Rome"],
    ["Vacances2", "Vacances", "Voyages", "Vacances2"],
    ["Famille", "Vacances", "Voyages", "Famille"],
  ])("%s after %s → %s", (current, old, name, result) => expect(renamedPath(current, old, name)).toBe(result));
});

describe("small rules of the root", () => {
  it("names the place of the previewed item", () => {
    expect(previewPlace({ ...item(1, ""), folder: "Vacances" }, { type: "library" })).toBe("Vacances");
    expect(previewPlace(item(1, ""), { type: "trash" })).toBe("Corbeille");
    expect(previewPlace(item(1, ""), { type: "library" })).toBe("À trier");
  });

  it.each([
    ["inbox", "inbox"],
    ["trash", "trash"],
    ["Trash", "library"],
    ["settings", "library"],
    ["preview", "library"],
    ["", "library"],
  ])("openView %j opens %s", (open, type) => expect(openViewRef(open).type).toBe(type));

  it("tells a folder view that was deleted", () => {
    expect(folderIsDeleted({ type: "folder", name: "Vacances/Italie" }, ["Vacances"])).toBe(true);
    expect(folderIsDeleted({ type: "folder", name: "Vacances" }, ["Vacances"])).toBe(true);
    expect(folderIsDeleted({ type: "folder", name: "Vacances2" }, ["Vacances"])).toBe(false);
    expect(folderIsDeleted({ type: "library" }, ["Vacances"])).toBe(false);
  });

  it("notices a task that ended, not one that only moved on", () => {
    expect(taskEnded(["import"], [])).toBe(true);
    expect(taskEnded(["import", "faces"], [{ id: "faces" }])).toBe(true);
    expect(taskEnded(["import"], [{ id: "import" }, { id: "faces" }])).toBe(false);
    expect(taskEnded([], [{ id: "faces" }])).toBe(false);
  });

  it.each<[string, string, number, boolean, boolean]>([
    // name, view key, done, running, reload
    ["the analysis stopped, in any view", "library", 13, false, true],
    ["a round of 40 in the faces view", "faces", 80, true, true],
    ["the first photo of a person's view", "person:7", 0, true, true],
    ["between rounds in a person's view", "person:7", 41, true, false],
    ["a round of 40 elsewhere", "folder:person:1", 40, true, false],
  ])("reloads on face analysis: %s", (_name, key, done, running, reload) => {
    expect(facesReloadDue(key, { done, running })).toBe(reload);
  });
});
