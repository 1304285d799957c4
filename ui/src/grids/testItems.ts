// Media items for the grids' tests.
import type { MediaItem, MediaKind } from "../bridge";

export function item(id: number, groupAt: string, kind: MediaKind = "photo"): MediaItem {
  return { id, name: `IMG_${id}.jpg`, kind, takenAt: groupAt, groupAt, folder: null };
}
