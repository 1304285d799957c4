// The level of the grids (days, months, years) and the period a change of
// level keeps in view.
import { useCallback, useState } from "react";
import type { PeriodJump } from "../grids/gridHooks";
import type { ZoomLevel } from "../grids/periods";

// `viewKey`: the key of the view on screen.
export function useZoomLevel(viewKey: string) {
  const [level, setLevel] = useState<ZoomLevel>("days");
  // A jump is dropped when the view changes: a grid mounted again later
  // (back from an empty view or the faces) must not scroll to it once more.
  const [jump, setJump] = useState<PeriodJump | null>(null);
  const [jumpView, setJumpView] = useState(viewKey);
  if (jumpView !== viewKey) {
    setJumpView(viewKey);
    setJump(null);
  }

  const changeLevel = useCallback((next: ZoomLevel, key?: string, y?: number) => {
    setLevel(next);
    setJump(key === undefined ? null : { key, y: y ?? 0, seq: Date.now() });
  }, []);

  return { level, jump, changeLevel };
}
