// Media items for the grids' tests.
import type { MediaItem } from "../bridge";

export function item(id: number, groupAt: string, kind: "photo" | "video" = "photo"): MediaItem {
  return { id, name: `IMG_${id}.jpg`, kind, takenAt: groupAt, groupAt, folder: null };
}
