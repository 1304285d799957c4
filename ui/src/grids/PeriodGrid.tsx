// One tile per year or per month, with a cover thumbnail and its counts; a
// tile opens the next level, scrolled to its period.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useMemo, useRef } from "react";
import { photoVideoText, texts } from "../texts";
import { useClientWidth, useJump, useVisibleReport, type PeriodJump } from "./gridHooks";
import type { PeriodGroup } from "./periods";
import { periodGeometry, periodJumpRow, periodRowHeight, periodRows, type PeriodGeometry, type PeriodRow } from "./rows";

const OVERSCAN = 6;

export interface PeriodGridProps {
  level: "years" | "months";
  periods: PeriodGroup[];
  jump?: PeriodJump | null;
  thumbUrl: (id: number) => string | undefined;
  onVisible: (ids: number[]) => void;
  onPick: (group: PeriodGroup) => void;
}

export function PeriodGrid({ level, periods, jump, thumbUrl, onVisible, onPick }: PeriodGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const width = useClientWidth(scrollRef);
  const geometry = periodGeometry(width, level);
  const { columns, tileHeight } = geometry;
  const known = width > 0;
  const rows = useMemo(() => (known ? periodRows(periods, level, columns) : []), [periods, level, columns, known]);

  const rowKey = useCallback((i: number) => rows[i].key, [rows, tileHeight]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => periodRowHeight(rows[i], geometry),
    getItemKey: rowKey,
    overscan: OVERSCAN,
  });
  const items = virtualizer.getVirtualItems();

  const ids: number[] = [];
  for (const v of items) {
    const row = rows[v.index];
    if (row?.kind === "tiles") for (const g of row.items) ids.push(g.coverId);
  }
  useVisibleReport(ids, onVisible);

  const offsetOf = useCallback(
    (key: string) => {
      const index = periodJumpRow(rows, key);
      return index < 0 ? null : (virtualizer.getOffsetForIndex(index, "start")?.[0] ?? null);
    },
    [rows, virtualizer],
  );
  const scrollTo = useCallback((offset: number) => virtualizer.scrollToOffset(offset), [virtualizer]);
  useJump(jump, width, offsetOf, scrollTo);

  return (
    <div className="grid-scroll" ref={scrollRef} data-testid="period-grid">
      <div className="grid-block" style={{ height: virtualizer.getTotalSize() }}>
        {items.map((v) => {
          const row = rows[v.index];
          if (!row) return null;
          return (
            <PeriodRowView key={row.key} row={row} top={v.start} level={level} geometry={geometry}
              thumbUrl={thumbUrl} onPick={onPick} />
          );
        })}
      </div>
    </div>
  );
}

interface RowProps {
  row: PeriodRow;
  top: number;
  level: "years" | "months";
  geometry: PeriodGeometry;
  thumbUrl: (id: number) => string | undefined;
  onPick: (group: PeriodGroup) => void;
}

const PeriodRowView = memo(function PeriodRowView({ row, top, level, geometry, thumbUrl, onPick }: RowProps) {
  if (row.kind === "header") {
    return (
      <div className="period-header" data-period={row.period} style={{ transform: `translateY(${top}px)` }}>
        {row.label}
      </div>
    );
  }
  const { tileWidth, tileHeight, coverHeight, gap } = geometry;
  return (
    <div className="tile-row" style={{ transform: `translateY(${top}px)`, gap }}>
      {row.items.map((g) => {
        const counts = photoVideoText(g.photos, g.videos);
        const label = level === "years" ? texts.openMonths(g.label, counts) : texts.openDays(g.label, counts);
        const url = thumbUrl(g.coverId);
        return (
          <button key={g.key} type="button" className={level === "years" ? "tile big" : "tile"} aria-label={label}
            data-period={g.key} style={{ width: tileWidth, height: tileHeight }} onClick={() => onPick(g)}>
            <span className="tile-cover" style={{ height: coverHeight }}>
              {url ? <img src={url} alt="" draggable={false} decoding="async" /> : null}
            </span>
            <span className="tile-caption">
              <span className="tile-title">{g.label}</span>
              <span className="tile-note">{counts}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
});
