// The two kinds of media, spelt as the core spells them in its records.
export type MediaKind = "photo" | "video";

// Whether a record that carries a kind (a media item, a preview) is a video.
export function isVideo(record: { kind: MediaKind }): boolean {
  return record.kind === "video";
}
