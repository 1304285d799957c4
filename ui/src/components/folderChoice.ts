// What the "Ranger dans" panel lists and where it opens.  Pure.
import type { FolderEntry } from "../bridge";
import type { MenuPlace, Rect } from "./placeMenu";

export interface PickerLists {
  // Shown only while the search is empty: the recent names that still name a folder.
  recent: FolderEntry[];
  matching: FolderEntry[];
}

export function pickerLists(folders: readonly FolderEntry[], search: string, recent: readonly string[]): PickerLists {
  const needle = search.trim().toLowerCase();
  const matching = folders.filter(
    (f) => needle === "" || f.label.toLowerCase().includes(needle) || f.name.toLowerCase().includes(needle),
  );
  const byName = new Map(folders.map((f) => [f.name, f]));
  const recentFolders =
    needle === "" ? recent.map((name) => byName.get(name)).filter((f): f is FolderEntry => f !== undefined) : [];
  return { recent: recentFolders, matching };
}

// Below the anchor, 8 px away, unless the room below is short of the panel
// and the room above is larger; kept 8 px inside the window's sides.
export function pickerPosition(
  anchor: Rect,
  panel: { width: number; height: number },
  window: { width: number; height: number },
): MenuPlace {
  const below = window.height - anchor.bottom;
  const above = anchor.top;
  const top =
    below < panel.height + 12 && above > below ? Math.max(8, anchor.top - panel.height - 8) : anchor.bottom + 8;
  const left = Math.max(8, Math.min(anchor.left, window.width - panel.width - 8));
  return { top, left };
}
