// The preview's closing animation: `startClose` marks it `closing`, and
// `onClosePreview` runs once the animation has played.
import { useCallback, useEffect, useRef, useState } from "react";

const CLOSE_MS = 170;

export function usePreviewClose(previewId: number | null, onClosePreview: () => void) {
  const [closing, setClosing] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const startClose = useCallback(() => {
    if (closeTimer.current) return;
    setClosing(true);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setClosing(false);
      onClosePreview();
    }, CLOSE_MS);
  }, [onClosePreview]);

  // A preview closed by other means drops its closing mark; a pending close
  // ends with the screen.
  useEffect(() => {
    if (previewId !== null) return;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    setClosing(false);
  }, [previewId]);
  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  return { closing, startClose };
}
