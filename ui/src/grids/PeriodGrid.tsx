// One tile per year or per month, with a cover thumbnail and its counts; a
// tile opens the next level, scrolled to its period.
import { memo, useMemo, useRef } from "react";
import { photoVideoText, texts } from "../texts";
import { useClientWidth, useGridRows, type PeriodJump } from "./gridHooks";
import type { PeriodGroup } from "./periods";
import {
  periodGeometry,
  periodJumpRow,
  periodRowHeight,
  periodRows,
  type PeriodGeometry,
  type PeriodRow,
} from "./rows";

const OVERSCAN = 6;

const coverIds = (row: PeriodRow) => (row.kind === "tiles" ? row.items.map((g) => g.coverId) : []);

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

  const { placed, height } = useGridRows(scrollRef, {
    rows,
    rowHeight: (row) => periodRowHeight(row, geometry),
    sizeKey: tileHeight,
    overscan: OVERSCAN,
    idsOf: coverIds,
    onVisible,
    jump,
    width,
    jumpRow: periodJumpRow,
  });

  return (
    <div className="grid-scroll" ref={scrollRef} data-testid="period-grid">
      <div className="grid-block" style={{ height }}>
        {placed.map(({ row, top }) => (
          <PeriodRowView
            key={row.key}
            row={row}
            top={top}
            level={level}
            geometry={geometry}
            thumbUrl={thumbUrl}
            onPick={onPick}
          />
        ))}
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
          <button
            key={g.key}
            type="button"
            className={level === "years" ? "tile big" : "tile"}
            aria-label={label}
            data-period={g.key}
            style={{ width: tileWidth, height: tileHeight }}
            onClick={() => onPick(g)}
          >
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
