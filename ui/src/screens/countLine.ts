// The line of counts under the view's title, and the faces count of the sidebar.
import type { FacesMode, PersonEntry, ViewRef } from "../bridge";
import { itemCountText, texts } from "../texts";

// Persons other than the group without a person, not hidden, with photos.
export function visiblePersonCount(people: readonly PersonEntry[]): number {
  return people.filter((p) => p.id !== 0 && !p.hidden && p.count > 0).length;
}

export function facesStatusText(
  done: number,
  total: number,
  running: boolean,
  mode: FacesMode,
  people: readonly PersonEntry[],
): string {
  if (running && total > 0) return texts.facesProgress(done, total);
  if (mode === "pause") return texts.facesPaused;
  if (mode === "off") return texts.facesStopped;
  const n = visiblePersonCount(people);
  return n === 0 ? texts.noGroups : texts.persons(n);
}

export interface CountLineInput {
  view: ViewRef;
  loading: boolean;
  mediaCount: number;
  facesDone: number;
  facesTotal: number;
  facesRunning: boolean;
  facesMode: FacesMode;
  people: readonly PersonEntry[];
}

export function countLine(c: CountLineInput): string {
  if (c.view.type === "faces") return facesStatusText(c.facesDone, c.facesTotal, c.facesRunning, c.facesMode, c.people);
  if (c.loading) return texts.loading;
  const line = itemCountText(c.mediaCount);
  return c.view.type === "trash" ? line + texts.trashNote : line;
}
