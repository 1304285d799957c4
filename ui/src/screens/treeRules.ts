// The folder tree's rules that need no page: the guide lines of each row,
// what a click on a row's name does to the picked folders, and the ids a
// drop carries.
import type { FolderEntry } from "../bridge";

export type GuideKind = "pass" | "own" | "own-last" | "elbow" | "stem";

export interface Guide {
  kind: GuideKind;
  // From the row's left edge, in CSS pixels.
  left: number;
  // Only for the elbow.
  width?: number;
}

export const rowIndent = (depth: number) => 16 + depth * 22;
export const guideX = (level: number) => 23 + (level - 1) * 22;

const parentOf = (name: string) => {
  const cut = name.lastIndexOf("/");
  return cut < 0 ? "" : name.slice(0, cut);
};

// The guides of every row, in one pass from the end: a row needs to know
// only which (depth, parent) pairs come later in the list.
export function treeGuides(folders: readonly FolderEntry[]): Guide[][] {
  const later = new Set<string>();
  const key = (depth: number, parent: string) => `${depth}\u0000${parent}`;
  const all: Guide[][] = new Array(folders.length);
  for (let i = folders.length - 1; i >= 0; i--) {
    const { name, depth } = folders[i];
    const parts = name.split("/");
    const guides: Guide[] = [];
    for (let k = 1; k < depth; k++) {
      if (later.has(key(k, parts.slice(0, k).join("/")))) guides.push({ kind: "pass", left: guideX(k) });
    }
    if (depth > 0) {
      const last = !later.has(key(depth, parentOf(name)));
      guides.push({ kind: last ? "own-last" : "own", left: guideX(depth) });
      guides.push({ kind: "elbow", left: guideX(depth), width: rowIndent(depth) - guideX(depth) - 3 });
    }
    const next = folders[i + 1];
    if (next && next.depth > depth && next.name.startsWith(`${name}/`)) {
      guides.push({ kind: "stem", left: guideX(depth + 1) });
    }
    all[i] = guides;
    later.add(key(depth, parentOf(name)));
  }
  return all;
}

export type NameClick =
  | { kind: "picked"; picked: string[] }
  | { kind: "nothing" }
  // The picked folders are emptied and the folder's view opens.
  | { kind: "open" };

export function nameClick(
  picked: readonly string[],
  folders: readonly FolderEntry[],
  name: string,
  ctrl: boolean,
  shift: boolean,
): NameClick {
  if (ctrl) {
    return {
      kind: "picked",
      picked: picked.includes(name) ? picked.filter((p) => p !== name) : [...picked, name],
    };
  }
  if (shift && picked.length > 0) {
    const from = folders.findIndex((f) => f.name === picked[picked.length - 1]);
    const to = folders.findIndex((f) => f.name === name);
    if (from < 0 || to < 0) return { kind: "nothing" };
    const [a, b] = from <= to ? [from, to] : [to, from];
    return { kind: "picked", picked: folders.slice(a, b + 1).map((f) => f.name) };
  }
  return { kind: "open" };
}

// The media ids of a drop's text: the parts between commas that read as
// finite numbers above 0 ("person:3" from a person card gives none).
export function dropIds(text: string): number[] {
  return text
    .split(",")
    .map((part) => Number(part))
    .filter((n) => Number.isFinite(n) && n > 0);
}
