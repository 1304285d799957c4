// What both grids need of the page: the width of their scroll box, their
// rows laid out by the virtualizer from their sizes alone, the report of the
// ids they render, and a jump carried out once.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { jumpOffset, rowStart } from "./gridJump";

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

// Calls `onVisible` after a rendering whose ids differ from the previous
// one's: after every rendering, as the list is new each time.
function useVisibleReport(ids: number[], onVisible: (ids: number[]) => void): void {
  const last = useRef("");
  useEffect(() => {
    const joined = ids.join(",");
    if (joined === last.current) return;
    last.current = joined;
    if (ids.length > 0) onVisible(ids);
  });
}

// Scrolls to the jump's row once per request, once the width is known and
// the row can be found; `offsetOf` gives the scroll offset that puts the
// row at the jump's distance from the top, or null.
function useJump(
  jump: PeriodJump | null | undefined,
  width: number,
  offsetOf: (key: string, y: number) => number | null,
  scrollTo: (offset: number) => void,
): void {
  const done = useRef<number | null>(null);
  useEffect(() => {
    if (!jump || width === 0 || done.current === jump.seq) return;
    done.current = jump.seq;
    const offset = offsetOf(jump.key, jump.y);
    if (offset !== null) scrollTo(offset);
  }, [jump, width, offsetOf, scrollTo]);
}

export interface GridLayout<R> {
  rows: readonly R[];
  rowHeight: (row: R) => number;
  // Changes whenever `rowHeight` gives other heights for the same rows.
  sizeKey: number;
  // Rows rendered beyond each end of the visible part.
  overscan: number;
  // The media ids a rendered row counts as visible.
  idsOf: (row: R) => readonly number[];
  onVisible: (ids: number[]) => void;
  jump: PeriodJump | null | undefined;
  width: number;
  // The row a jump to a period key scrolls to, or -1.
  jumpRow: (rows: readonly R[], key: string) => number;
}

export interface PlacedRow<R> {
  row: R;
  top: number;
}

// The rows to render now, with their offsets, and the height of the whole.
export function useGridRows<R extends { key: string }>(
  scrollRef: RefObject<HTMLElement | null>,
  layout: GridLayout<R>,
): { placed: PlacedRow<R>[]; height: number } {
  const { rows, rowHeight, sizeKey, overscan, idsOf, onVisible, jump, width, jumpRow } = layout;
  // A row's key names its size too: when the sizes change, the virtualizer
  // takes every row for a new one and lays them out again from `rowHeight`.
  const rowKey = useCallback((i: number) => `${rows[i].key}@${sizeKey}`, [rows, sizeKey]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => rowHeight(rows[i]),
    getItemKey: rowKey,
    overscan,
  });
  const placed: PlacedRow<R>[] = [];
  const ids: number[] = [];
  for (const v of virtualizer.getVirtualItems()) {
    const row = rows[v.index];
    if (!row) continue;
    placed.push({ row, top: v.start });
    for (const id of idsOf(row)) ids.push(id);
  }
  useVisibleReport(ids, onVisible);

  // From the row's own offset: the virtualizer's offset for a row near the
  // end is already capped to the scroll range, and the pointer's distance
  // taken from that would leave the row below the screen.
  const offsetOf = useCallback(
    (key: string, y: number) => {
      const index = jumpRow(rows, key);
      if (index < 0) return null;
      const box = scrollRef.current;
      const viewport = box?.clientHeight ?? 0;
      // The box's own range takes its padding in.
      const max = Math.max(0, virtualizer.getTotalSize() - viewport, (box?.scrollHeight ?? 0) - viewport);
      return jumpOffset(rowStart(rows, rowHeight, index), y, max);
    },
    [rows, rowHeight, virtualizer, jumpRow, scrollRef],
  );
  const scrollTo = useCallback((offset: number) => virtualizer.scrollToOffset(offset), [virtualizer]);
  useJump(jump, width, offsetOf, scrollTo);
  return { placed, height: virtualizer.getTotalSize() };
}
