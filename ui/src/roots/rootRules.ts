// The root's rules that need no page: the selection click, what a new
// Snapshot keeps of the selection, where the preview goes after a trash, the
// path of a folder view after a rename, the place the preview names, and
// when face analysis reloads the view.
import type { MediaItem, ViewRef } from "../bridge";
import { texts } from "../texts";

export interface Selection {
  selected: number[];
  anchor: number | null;
}

// With `range` and an anchor that is still in the list, everything between
// the anchor and `id` (in list order) becomes the selection and the anchor
// stays; otherwise `id` is toggled and becomes the anchor.
export function toggleSelection(
  current: Selection,
  media: readonly MediaItem[],
  id: number,
  range: boolean,
): Selection {
  if (range && current.anchor !== null) {
    const a = media.findIndex((m) => m.id === current.anchor);
    const b = media.findIndex((m) => m.id === id);
    if (a >= 0 && b >= 0) {
      const [from, to] = a <= b ? [a, b] : [b, a];
      return { selected: media.slice(from, to + 1).map((m) => m.id), anchor: current.anchor };
    }
  }
  const selected = current.selected.includes(id) ? current.selected.filter((s) => s !== id) : [...current.selected, id];
  return { selected, anchor: id };
}

// The selected ids still in the new list, in their order.
export function keepSelected(selected: readonly number[], media: readonly MediaItem[]): number[] {
  if (selected.length === 0) return selected as number[];
  const present = new Set(media.map((m) => m.id));
  return selected.filter((id) => present.has(id));
}

// After trashing `ids` while the preview showed the item at `position` of
// the old list: the item after it (else before it), when that one was not
// trashed and is in the new list; otherwise null (the preview closes).
export function previewAfterTrash(
  oldMedia: readonly MediaItem[],
  newMedia: readonly MediaItem[],
  position: number,
  ids: readonly number[],
): number | null {
  if (position < 0) return null;
  const trashed = new Set(ids);
  const neighbour = oldMedia[position + 1] ?? oldMedia[position - 1];
  if (!neighbour || trashed.has(neighbour.id)) return null;
  return newMedia.some((m) => m.id === neighbour.id) ? neighbour.id : null;
}

export function renamedPath(current: string, oldPath: string, newName: string): string {
  const cut = oldPath.lastIndexOf("/");
  const newPath = cut < 0 ? newName : `${oldPath.slice(0, cut)}/${newName}`;
  if (current === oldPath) return newPath;
  if (current.startsWith(`${oldPath}/`)) return newPath + current.slice(oldPath.length);
  return current;
}

export function previewPlace(item: MediaItem, view: ViewRef): string {
  if (item.folder !== null && item.folder !== "") return item.folder;
  return view.type === "trash" ? texts.inTrash : texts.inInbox;
}

// The view a Bootstrap's `openView` asks for.
export function openViewRef(openView: string): ViewRef {
  if (openView === "inbox") return { type: "inbox" };
  if (openView === "trash") return { type: "trash" };
  return { type: "library" };
}

// A folder view whose folder is among `paths` or below one of them.
export function folderIsDeleted(view: ViewRef, paths: readonly string[]): boolean {
  if (view.type !== "folder") return false;
  const name = view.name ?? "";
  return paths.some((p) => name === p || name.startsWith(`${p}/`));
}

// Whether the task list lost a task since the previous one.
export function taskEnded(previous: readonly string[], next: readonly { id: string }[]): boolean {
  const now = new Set(next.map((t) => t.id));
  return previous.some((id) => !now.has(id));
}

// During face analysis the faces and person views reload once every this
// many photos analysed, and every view reloads when the analysis stops.
export const FACES_RELOAD_EVERY = 40;

export function facesReloadDue(viewKey: string, progress: { done: number; running: boolean }): boolean {
  if (!progress.running) return true;
  const facesView = viewKey === "faces" || viewKey.startsWith("person:");
  return facesView && progress.done % FACES_RELOAD_EVERY === 0;
}
