// What the preview shows of the item `previewId`: the file to show comes
// from the core, each time the id or the list changes.  Until the answer
// arrives the previous item stays on screen; an answer for an earlier id or
// list is dropped.  The root keeps `previewId` on an item of the list.
import { useEffect, useState } from "react";
import * as cmd from "../bridge";
import type { MediaItem, ViewRef } from "../bridge";
import type { PreviewState } from "../screens/mainScreenProps";
import { previewPlace } from "./rootRules";

export function usePreview(
  previewId: number | null,
  media: readonly MediaItem[],
  view: ViewRef,
  onFailure: (failure: unknown) => void,
): PreviewState | null {
  const [preview, setPreview] = useState<PreviewState | null>(null);
  // A closed preview opens next time on nothing, not on the last item shown.
  if (previewId === null && preview !== null) setPreview(null);

  useEffect(() => {
    const item = previewId === null ? undefined : media.find((m) => m.id === previewId);
    if (!item) return;
    let stale = false;
    cmd.previewFile(item.id).then(
      (info) => {
        if (stale) return;
        setPreview({
          url: cmd.isVideo(info) ? cmd.videoUrl(info.path) : cmd.fileUrl(info.path),
          kind: info.kind,
          native: info.native,
          name: item.name,
          takenAt: item.takenAt,
          place: previewPlace(item, view),
        });
      },
      (failure) => {
        if (!stale) onFailure(failure);
      },
    );
    return () => {
      stale = true;
    };
  }, [previewId, media, view, onFailure]);

  return previewId === null ? null : preview;
}
