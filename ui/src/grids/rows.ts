// The rows of the two grids and their sizes, by arithmetic alone: a list of
// 100,000 items costs one pass, and no row is ever measured in the page.
import type { MediaItem } from "../bridge";
import { dateLabel, texts } from "../texts";
import { dayKey, NO_DATE, type PeriodGroup } from "./periods";

export type DayRow =
  { kind: "header"; key: string; day: string; label: string } | { kind: "cells"; key: string; items: MediaItem[] };

export type PeriodRow =
  { kind: "header"; key: string; period: string; label: string } | { kind: "tiles"; key: string; items: PeriodGroup[] };

// The free space the scroll box leaves on each side.
const SIDE = 18;
const CELL_GAP = 6;
export const DAY_HEADER_HEIGHT = 36;
export const PERIOD_HEADER_HEIGHT = 44;

function usable(width: number, base: number): number {
  return Math.max(base, width - 2 * SIDE);
}

export function dayColumns(width: number, thumbPx: number): number {
  return Math.max(1, Math.floor((usable(width, thumbPx) + CELL_GAP) / (thumbPx + CELL_GAP)));
}

export function dayRowHeight(row: DayRow, thumbPx: number): number {
  return row.kind === "header" ? DAY_HEADER_HEIGHT : thumbPx + CELL_GAP;
}

// Items in the Snapshot's order (never reordered), one header per stretch of
// one day, each stretch cut into rows of at most `columns` cells.  A day met
// in two stretches gets two headers; each header's key carries the id of its
// first item, so that keys stay unique.  One pass, no copy of the list: it
// runs again whenever the list or the number of columns changes.
export function dayRows(media: readonly MediaItem[], columns: number, trash: boolean): DayRow[] {
  const rows: DayRow[] = [];
  let day = "";
  let row: MediaItem[] | null = null;
  for (let i = 0; i < media.length; i++) {
    const item = media[i];
    const at = item.groupAt;
    // Same day as the previous item: its first ten characters are the day's.
    const sameDay = row !== null && (at.length >= 10 ? day.length === 10 && at.startsWith(day) : at === day);
    if (!sameDay) {
      day = at.slice(0, 10);
      const key = dayKey(at);
      const label = trash ? texts.deletedOn + dateLabel(day) : key === NO_DATE ? texts.noDate : dateLabel(day);
      rows.push({ kind: "header", key: `h-${day}-${item.id}`, day: key, label });
      row = null;
    }
    if (row === null || row.length === columns) {
      row = [];
      rows.push({ kind: "cells", key: `${day}-${item.id}`, items: row });
    }
    row.push(item);
  }
  return rows;
}

export interface PeriodGeometry {
  gap: number;
  columns: number;
  tileWidth: number;
  coverHeight: number;
  tileHeight: number;
}

export function periodGeometry(width: number, level: "years" | "months"): PeriodGeometry {
  const years = level === "years";
  const gap = years ? 14 : 10;
  const base = years ? 260 : 190;
  const u = usable(width, base);
  const columns = Math.max(1, Math.floor((u + gap) / (base + gap)));
  const tileWidth = Math.floor((u - gap * (columns - 1)) / columns);
  const coverHeight = Math.round(tileWidth * (years ? 0.62 : 0.7));
  return { gap, columns, tileWidth, coverHeight, tileHeight: coverHeight + 52 };
}

export function periodRowHeight(row: PeriodRow, g: PeriodGeometry): number {
  return row.kind === "header" ? PERIOD_HEADER_HEIGHT : g.tileHeight + g.gap;
}

// Tiles in rows of at most `columns`; at the month level a header before
// the first month of each year.
export function periodRows(periods: readonly PeriodGroup[], level: "years" | "months", columns: number): PeriodRow[] {
  const rows: PeriodRow[] = [];
  let run: PeriodGroup[] = [];
  const close = () => {
    for (let i = 0; i < run.length; i += columns) {
      const items = run.slice(i, i + columns);
      rows.push({ kind: "tiles", key: `t-${items[0].key}`, items });
    }
    run = [];
  };
  let year: string | null = null;
  for (const group of periods) {
    if (level === "months" && group.year !== year) {
      close();
      year = group.year;
      const label = year === NO_DATE ? texts.noDate : year;
      rows.push({ kind: "header", key: `h-${year}`, period: year, label });
    }
    run.push(group);
  }
  close();
  return rows;
}

// The row a jump to `key` scrolls to, or -1.
export function dayJumpRow(rows: readonly DayRow[], key: string): number {
  return rows.findIndex((r) => r.kind === "header" && (key === NO_DATE ? r.day === NO_DATE : r.day.startsWith(key)));
}

export function periodJumpRow(rows: readonly PeriodRow[], key: string): number {
  const exact = rows.findIndex((r) => r.kind === "tiles" && r.items.some((g) => g.key === key));
  if (exact >= 0) return exact;
  const prefixOf = (k: string) => k !== NO_DATE && key.startsWith(k);
  return rows.findIndex((r) =>
    r.kind === "header" ? r.period === key || prefixOf(r.period) : r.items.some((g) => prefixOf(g.key)),
  );
}
