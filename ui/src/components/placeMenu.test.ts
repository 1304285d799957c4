import { describe, expect, it } from "vitest";
import { pickerLists, pickerPosition } from "./folderChoice";
import { placeMenu } from "./placeMenu";

const win = { width: 1280, height: 840 };
const rect = (left: number, top: number, width: number, height: number) => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe("placeMenu", () => {
  it.each([
    [
      "below the anchor, at its left edge",
      rect(100, 100, 28, 28),
      { width: 220, height: 160 },
      { left: 100, top: 134 },
    ],
    [
      "a 220 px menu from a button 100 px from the right edge aligns on the button's right edge",
      rect(1180, 100, 28, 28),
      { width: 220, height: 160 },
      { left: 988, top: 134 },
    ],
    [
      "near the bottom it opens above the anchor",
      rect(100, 760, 28, 28),
      { width: 220, height: 160 },
      { left: 100, top: 594 },
    ],
    [
      "a menu higher than the room above and below starts at the margin",
      rect(100, 300, 28, 28),
      { width: 220, height: 900 },
      { left: 100, top: 8 },
    ],
    [
      "a menu wider than the window starts at the margin",
      rect(600, 100, 28, 28),
      { width: 1400, height: 100 },
      { left: 8, top: 134 },
    ],
    [
      "an anchor near the left with a wide menu that must turn",
      rect(20, 100, 28, 28),
      { width: 1270, height: 100 },
      { left: 8, top: 134 },
    ],
    ["fractions are rounded", rect(100.4, 100.6, 28, 28), { width: 220, height: 160 }, { left: 100, top: 135 }],
  ])("%s", (_name, anchor, menu, place) => expect(placeMenu(anchor, menu, win)).toEqual(place));
});

describe("the Ranger dans panel", () => {
  const folders = [
    { name: "Famille", label: "Famille", depth: 0, count: 3 },
    { name: "Vacances", label: "Vacances", depth: 0, count: 2 },
    { name: "Vacances/Italie", label: "Italie", depth: 1, count: 2 },
  ];

  it("filters by label or path, ignoring case, and hides the recent block while searching", () => {
    expect(pickerLists(folders, "  ITAL ", ["Famille"])).toEqual({ recent: [], matching: [folders[2]] });
    expect(pickerLists(folders, "vacances/", []).matching).toEqual([folders[2]]);
    expect(pickerLists(folders, "zzz", []).matching).toEqual([]);
  });

  it("lists the recent folders that still exist, in their order", () => {
    expect(pickerLists(folders, "", ["Vacances/Italie", "Gone", "Famille"]).recent).toEqual([folders[2], folders[0]]);
  });

  it.each([
    ["below its anchor", rect(300, 100, 80, 32), { left: 300, top: 140 }],
    ["above an anchor near the bottom", rect(300, 700, 80, 32), { left: 300, top: 272 }],
    ["shifted left near the right edge", rect(1100, 100, 80, 32), { left: 992, top: 140 }],
  ])("opens %s", (_name, anchor, place) =>
    expect(pickerPosition(anchor, { width: 280, height: 420 }, win)).toEqual(place),
  );
});
