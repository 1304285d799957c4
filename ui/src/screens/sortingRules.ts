// The sorting flows' rules that need no page: the recent folders of
// "Ranger dans" and what deleting a list of folders asks for.
import type { FolderEntry } from "../bridge";

const RECENT_KEPT = 4;

// The picked folder first, without its older place, at most four.
export function pushRecent(recent: readonly string[], name: string): string[] {
  return [name, ...recent.filter((r) => r !== name)].slice(0, RECENT_KEPT);
}

const isBelow = (name: string, folder: string) => name.startsWith(`${folder}/`);

// Sorted as plain text, without the names that repeat or lie below a name
// kept before them.
export function topmostFolders(names: readonly string[]): string[] {
  const kept: string[] = [];
  for (const name of [...names].sort()) {
    if (!kept.some((k) => k === name || isBelow(name, k))) kept.push(name);
  }
  return kept;
}

export type FolderDeletion =
  // Deleted at once, into "À trier".
  | { kind: "now"; folders: string[] }
  // The empty-folder prompt.
  | { kind: "empty"; folders: string[] }
  // The dialog with the counts and the two destinations.
  | { kind: "dialog"; folders: string[]; nested: boolean };

export function folderDeletion(
  names: readonly string[],
  folders: readonly FolderEntry[],
  askEmptyFolder: boolean,
): FolderDeletion {
  const kept = topmostFolders(names);
  const nested = kept.some((k) => folders.some((f) => isBelow(f.name, k)));
  const empty = kept.every((k) => folders.every((f) => !(f.name === k || isBelow(f.name, k)) || f.count === 0));
  if (empty && !nested) return { kind: askEmptyFolder ? "empty" : "now", folders: kept };
  return { kind: "dialog", folders: kept, nested };
}
