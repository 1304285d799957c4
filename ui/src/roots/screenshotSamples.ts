// The fixed content of the screenshot mode: the same media, folders and
// people every time, and pictures drawn from their ids.
import {
  isVideo,
  type FolderEntry,
  type ImportSummary,
  type MediaItem,
  type PersonEntry,
  type ViewRef,
} from "../bridge";
import type { PreviewState } from "../screens/mainScreenProps";
import { texts } from "../texts";

const item = (
  id: number,
  name: string,
  kind: MediaItem["kind"],
  takenAt: string,
  folder: string | null,
  groupAt = takenAt,
): MediaItem => ({ id, name, kind, takenAt, groupAt, folder });

// Ids from 30 on are in the trash; their `groupAt` is the day they were trashed.
export const FIRST_TRASHED = 30;

export const sampleMedia: readonly MediaItem[] = [
  item(1, "IMG_5448.jpg", "photo", "2026-10-19T18:40:00", null),
  item(2, "IMG_5447.jpg", "photo", "2026-10-19T18:12:00", null),
  item(3, "IMG_5446.jpg", "photo", "2026-10-19T11:02:00", null),
  item(4, "IMG_5401.jpg", "photo", "2026-10-18T21:16:00", null),
  item(5, "IMG_5400.jpg", "photo", "2026-10-18T21:10:00", null),
  item(6, "clip.mp4", "video", "2026-10-18T19:02:00", null),
  item(11, "plage.jpg", "photo", "2026-08-02T16:20:00", "Vacances"),
  item(12, "marche.jpg", "photo", "2026-08-02T11:04:00", "Vacances"),
  item(13, "soir.jpg", "photo", "2026-07-28T20:41:00", "Vacances"),
  item(14, "route.jpg", "photo", "2026-07-14T09:12:00", "Vacances"),
  item(21, "table.jpg", "photo", "2026-05-03T13:20:00", "Famille"),
  item(22, "cuisine.jpg", "photo", "2026-04-18T19:02:00", "Famille"),
  item(23, "portrait.jpg", "photo", "2026-03-02T15:44:00", "Famille"),
  item(31, "ancien.jpg", "photo", "2026-01-09T10:00:00", null, "2026-10-12T08:00:00"),
  item(32, "brouillon.jpg", "photo", "2026-01-04T10:00:00", null, "2026-10-11T08:00:00"),
];

const folder = (name: string, label: string, depth: number, count: number): FolderEntry => ({
  name,
  label,
  depth,
  count,
});

export const sampleFolders: readonly FolderEntry[] = [
  folder("Archives", "Archives", 0, 0),
  folder("Archives/2024", "2024", 1, 0),
  folder("Famille", "Famille", 0, 3),
  folder("Vacances", "Vacances", 0, 4),
  folder("Vacances/Espagne", "Espagne", 1, 0),
  folder("Vacances/Italie", "Italie", 1, 2),
];

const person = (id: number, name: string, count: number): PersonEntry => ({
  id,
  name,
  count,
  hidden: false,
  cover: null,
});

export const samplePeople: readonly PersonEntry[] = [
  person(0, "Sans correspondance", 4),
  person(3, "Camille", 12),
  person(8, "Jules", 2),
];

export const sampleSummary: ImportSummary = {
  imported: 6,
  duplicates: 2,
  failed: 0,
  examined: 8,
  detail: null,
  deletable: 8,
  canDeleteSources: true,
  deleteNote: null,
  inferior: 2,
  ignored: 3,
};

export const sampleLibraryPath = "/home/claire/Images/Mirelda";
// The recogniser of a build given no SFace model.
export const sampleRecogniser = "fr_feature-0.0.1-sum4";

const colours = ["#7e93a3", "#c4b49a", "#8aa399", "#d3b7a4", "#9aa4b5", "#b7a48e", "#8f8494", "#a3b0a4"];

// A 480 × 360 picture: a background of the id's colour, a pale disc and a
// dark band across the bottom.
export function sampleImage(id: number): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="480" height="360" viewBox="0 0 480 360">` +
    `<rect width="480" height="360" fill="${colours[((id % 8) + 8) % 8]}"/>` +
    `<circle cx="170" cy="140" r="54" fill="#fbfbf9" opacity="0.35"/>` +
    `<rect y="250" width="480" height="110" fill="#2c2a26" opacity="0.18"/>` +
    `</svg>`;
  return `data:image/svg+xml;utf8,${encodeURIComponent(svg)}`;
}

const newest = (key: "takenAt" | "groupAt") => (a: MediaItem, b: MediaItem) =>
  a[key] < b[key] ? 1 : a[key] > b[key] ? -1 : 0;

export function sampleViewMedia(view: ViewRef): MediaItem[] {
  const kept = sampleMedia.filter((m) => m.id < FIRST_TRASHED);
  switch (view.type) {
    case "library":
      return [...kept].sort(newest("takenAt"));
    case "inbox":
      return kept.filter((m) => m.folder === null).sort(newest("takenAt"));
    case "trash":
      return sampleMedia.filter((m) => m.id >= FIRST_TRASHED).sort(newest("groupAt"));
    case "folder":
      return kept.filter((m) => m.folder === view.name).sort(newest("takenAt"));
    case "person":
      return kept.slice(0, 4).sort(newest("takenAt"));
    default:
      return [];
  }
}

// The preview of an item of the view's media, or null for any other.
export function samplePreview(id: number | null, view: ViewRef): PreviewState | null {
  const m = id === null ? undefined : sampleViewMedia(view).find((x) => x.id === id);
  if (!m) return null;
  return {
    url: sampleImage(m.id),
    kind: m.kind,
    native: !isVideo(m),
    name: m.name,
    takenAt: m.takenAt,
    place: m.folder ?? (view.type === "trash" ? texts.inTrash : texts.inInbox),
  };
}
