import { describe, expect, it } from "vitest";
import type { FolderEntry } from "../bridge";
import { folderDeletion, pushRecent, topmostFolders } from "./sortingRules";

const folder = (name: string, count: number): FolderEntry => ({
  name,
  label: name.split("/").pop() ?? name,
  depth: name.split("/").length - 1,
  count,
});

describe("pushRecent", () => {
  it.each([
    ["the first pick", [], "A", ["A"]],
    ["a new pick goes first", ["A", "B"], "C", ["C", "A", "B"]],
    ["a fifth pushes the oldest out", ["D", "C", "B", "A"], "E", ["E", "D", "C", "B"]],
    ["a recent one picked again moves to the head", ["D", "C", "B", "A"], "B", ["B", "D", "C", "A"]],
  ])("%s", (_name, recent, pick, expected) => expect(pushRecent(recent, pick)).toEqual(expected));
});

describe("topmostFolders", () => {
  it.each([
    ["a folder and its sub-folder", ["Vacances/Italie", "Vacances"], ["Vacances"]],
    ["repeats", ["Famille", "Famille"], ["Famille"]],
    ["a sibling that only begins alike stays", ["Vacances", "Vacances 2"], ["Vacances", "Vacances 2"]],
    ["deep ones under a kept one", ["A/B/C", "B", "A"], ["A", "B"]],
  ])("%s", (_name, names, expected) => expect(topmostFolders(names)).toEqual(expected));
});

describe("folderDeletion", () => {
  const folders = [
    folder("Famille", 3),
    folder("Vide", 0),
    folder("Vide 2", 0),
    folder("Vacances", 0),
    folder("Vacances/Italie", 2),
    folder("Parent", 0),
    folder("Parent/Vide", 0),
  ];
  it.each([
    ["a folder with photos", ["Famille"], true, { kind: "dialog", folders: ["Famille"], nested: false }],
    ["an empty folder, asking", ["Vide"], true, { kind: "empty", folders: ["Vide"] }],
    ["an empty folder, not asking", ["Vide"], false, { kind: "now", folders: ["Vide"] }],
    ["two empty folders", ["Vide 2", "Vide"], false, { kind: "now", folders: ["Vide", "Vide 2"] }],
    // Its own count is 0 but its sub-folder holds photos.
    ["photos below", ["Vacances"], false, { kind: "dialog", folders: ["Vacances"], nested: true }],
    [
      "a folder with its sub-folder",
      ["Vacances", "Vacances/Italie"],
      true,
      { kind: "dialog", folders: ["Vacances"], nested: true },
    ],
    // Empty, but with a sub-folder: the dialog says the sub-folders go too.
    ["empty with an empty sub-folder", ["Parent"], false, { kind: "dialog", folders: ["Parent"], nested: true }],
    ["the sub-folder alone", ["Parent/Vide"], true, { kind: "empty", folders: ["Parent/Vide"] }],
    [
      "an empty one with a full one",
      ["Vide", "Famille"],
      false,
      { kind: "dialog", folders: ["Famille", "Vide"], nested: false },
    ],
  ])("%s", (_name, names, ask, expected) => expect(folderDeletion(names, folders, ask)).toEqual(expected));
});
