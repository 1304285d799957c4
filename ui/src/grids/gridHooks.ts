// What both grids need of the page: the width of their scroll box, the
// report of the ids they render, and a jump carried out once.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

export interface PeriodJump {
  key: string;
  y: number;
  seq: number;
}

// The scroll box's client width (its side padding in, its scroll bar out),
// read before the first paint and followed afterwards; 0 until known.
export function useClientWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

// Calls `onVisible` after a rendering whose ids differ from the previous one's.
export function useVisibleReport(ids: number[], onVisible: (ids: number[]) => void): void {
  const last = useRef("");
  const joined = ids.join(",");
  useEffect(() => {
    if (joined === last.current) return;
    last.current = joined;
    if (ids.length > 0) onVisible(ids);
    // `joined` stands for `ids`.
  }, [joined, onVisible]);
}

// Scrolls to the jump's row once per request, once the width is known and
// the row can be found; `offsetOf` gives the row's offset, or null.
export function useJump(
  jump: PeriodJump | null | undefined,
  width: number,
  offsetOf: (key: string) => number | null,
  scrollTo: (offset: number) => void,
): void {
  const done = useRef<number | null>(null);
  useEffect(() => {
    if (!jump || width === 0 || done.current === jump.seq) return;
    done.current = jump.seq;
    const offset = offsetOf(jump.key);
    if (offset !== null) scrollTo(Math.max(0, offset - jump.y));
  }, [jump, width, offsetOf, scrollTo]);
}
