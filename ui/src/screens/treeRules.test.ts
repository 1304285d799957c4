import { describe, expect, it } from "vitest";
import type { FolderEntry } from "../bridge";
import { dropIds, nameClick, treeGuides, type Guide } from "./treeRules";

const tree = (...names: string[]): FolderEntry[] =>
  names.map((name) => ({ name, label: name.split("/").pop()!, depth: name.split("/").length - 1, count: 0 }));

// The guides of one row, written "kind@left" (the elbow with its width).
const show = (guides: Guide[]) => guides.map((g) => `${g.kind}@${g.left}${g.width === undefined ? "" : `+${g.width}`}`);

describe("treeGuides", () => {
  const folders = tree("A", "A/B", "A/B/C", "A/B/C/D", "A/B/C/E", "A/B/F", "A/G", "H");
  const guides = treeGuides(folders).map(show);
  it.each([
    // A top-level folder: only its stem, since its children follow.
    ["A", ["stem@23"]],
    ["A/B", ["own@23", "elbow@23+12", "stem@45"]],
    // Ancestors at depths 1 and 2 both have later siblings (A/G, A/B/F).
    ["A/B/C/D", ["pass@23", "pass@45", "own@67", "elbow@67+12"]],
    // The last child of C: a short own guide.
    ["A/B/C/E", ["pass@23", "pass@45", "own-last@67", "elbow@67+12"]],
    ["A/B/F", ["pass@23", "own-last@45", "elbow@45+12"]],
    ["A/G", ["own-last@23", "elbow@23+12"]],
    ["H", []],
  ])("%s", (name, expected) => expect(guides[folders.findIndex((f) => f.name === name)]).toEqual(expected));

  it("a sibling further down counts, a cousin of the same depth does not", () => {
    const f = tree("A", "A/X", "A/X/Y", "B", "B/Z");
    // A/X has no later sibling under A: B/Z has the same depth, another parent.
    expect(show(treeGuides(f)[1])).toEqual(["own-last@23", "elbow@23+12", "stem@45"]);
  });
});

describe("nameClick", () => {
  const folders = tree("A", "A/B", "C", "D");
  it.each([
    ["Ctrl adds at the end", ["C"], "A", true, false, { kind: "picked", picked: ["C", "A"] }],
    ["Ctrl on a picked one takes it out", ["C", "A"], "C", true, false, { kind: "picked", picked: ["A"] }],
    [
      "Shift from the last picked, in list order",
      ["D", "A/B"],
      "D",
      false,
      true,
      { kind: "picked", picked: ["A/B", "C", "D"] },
    ],
    ["Shift upwards", ["D"], "A", false, true, { kind: "picked", picked: ["A", "A/B", "C", "D"] }],
    ["Shift from a folder no longer listed", ["Gone"], "C", false, true, { kind: "nothing" }],
    ["Shift with nothing picked opens", [], "C", false, true, { kind: "open" }],
    ["a plain click opens", ["A"], "C", false, false, { kind: "open" }],
  ])("%s", (_name, picked, name, ctrl, shift, expected) =>
    expect(nameClick(picked, folders, name, ctrl, shift)).toEqual(expected),
  );
});

describe("dropIds", () => {
  it.each([
    ["3,5,8", [3, 5, 8]],
    ["12", [12]],
    ["person:3", []],
    ["", []],
    ["0,-2,4,x,Infinity,7.5", [4, 7.5]],
  ])("%j", (text, expected) => expect(dropIds(text)).toEqual(expected));
});
