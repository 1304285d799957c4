// The thumbnails' addresses: the core announces each thumbnail it has made
// ("thumb-ready"); the grids read them through `thumbUrl`, a new function
// each time the map changed, so that they draw again.  Thumbnails come in
// bursts of hundreds, each its own event: the grids draw them once per
// frame, not once per event.
import { useCallback, useEffect, useRef, useState } from "react";
import * as cmd from "../bridge";

type ThumbUrl = (id: number) => string | undefined;

const none: ThumbUrl = () => undefined;

export function useThumbUrls() {
  const urls = useRef(new Map<number, string>());
  const [thumbUrl, setThumbUrl] = useState<ThumbUrl>(() => none);
  const frame = useRef<number | null>(null);

  const drawn = useCallback(() => {
    const map = urls.current;
    setThumbUrl(() => (id: number) => map.get(id));
  }, []);

  useEffect(() => {
    const end = cmd.endOnCleanup(
      cmd.onThumbReady(({ id, path }) => {
        const url = cmd.fileUrl(path);
        if (urls.current.get(id) === url) return;
        urls.current.set(id, url);
        if (frame.current !== null) return;
        frame.current = requestAnimationFrame(() => {
          frame.current = null;
          drawn();
        });
      }),
    );
    return () => {
      end();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    };
  }, [drawn]);

  // The ids shown whose thumbnail has not been announced are asked of the
  // core, in the order given; each request replaces the one before, so the
  // items on screen come first.  No list of ids asked is kept: one whose
  // thumbnail cannot be made is asked for again each time it is shown.
  const requestThumbs = useCallback((ids: readonly number[]) => {
    const missing = ids.filter((id) => !urls.current.has(id));
    // The grid works on without the thumbnails it could not ask for.
    if (missing.length > 0) cmd.requestThumbs(missing).catch(() => undefined);
  }, []);

  // Another library: none of the addresses announced holds.
  const clearThumbs = useCallback(() => {
    urls.current = new Map();
    drawn();
  }, [drawn]);

  return { thumbUrl, requestThumbs, clearThumbs };
}
