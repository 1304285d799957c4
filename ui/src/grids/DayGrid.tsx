// Thumbnails under one header per day, in the Snapshot's order.  Rows are
// laid out from their sizes alone; only the rows near the visible part (18
// beyond each end) are in the page, and their ids go to the root, which asks
// the core for the thumbnails it lacks.
import { memo, useMemo, useRef, type DragEvent, type MouseEvent } from "react";
import { isVideo, type MediaItem } from "../bridge";
import { PlayIcon } from "../components/icons";
import { startMediaDrag } from "../components/mediaDrag";
import { texts } from "../texts";
import { useClientWidth, useGridRows, type PeriodJump } from "./gridHooks";
import { dayKey } from "./periods";
import { dayColumns, dayJumpRow, dayRowHeight, dayRows, type DayRow } from "./rows";

const OVERSCAN = 18;

const cellIds = (row: DayRow) => (row.kind === "cells" ? row.items.map((m) => m.id) : []);

export interface DayGridProps {
  media: MediaItem[];
  trash: boolean;
  thumbPx: number;
  selected: number[];
  thumbUrl: (id: number) => string | undefined;
  onOpen: (id: number) => void;
  onToggleSelect: (id: number, range: boolean) => void;
  onVisible: (ids: number[]) => void;
  jump?: PeriodJump | null;
}

export function DayGrid(props: DayGridProps) {
  const { media, trash, thumbPx, selected, thumbUrl, onOpen, onToggleSelect, onVisible, jump } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const width = useClientWidth(scrollRef);
  const columns = dayColumns(width, thumbPx);
  // Nothing is laid out before the width is known; a new width that keeps
  // the number of columns (a scroll bar that comes) keeps the rows.
  const known = width > 0;
  const rows = useMemo(() => (known ? dayRows(media, columns, trash) : []), [media, columns, trash, known]);
  const selectedSet = useMemo(() => new Set(selected), [selected]);
  const { placed, height } = useGridRows(scrollRef, {
    rows,
    rowHeight: (row) => dayRowHeight(row, thumbPx),
    sizeKey: thumbPx,
    overscan: OVERSCAN,
    idsOf: cellIds,
    onVisible,
    jump,
    width,
    jumpRow: dayJumpRow,
  });

  return (
    <div className="grid-scroll" ref={scrollRef} data-testid="day-grid">
      <div className="grid-block" style={{ height }}>
        {placed.map(({ row, top }) => (
          <DayRowView
            key={row.key}
            row={row}
            top={top}
            selected={selectedSet}
            thumbUrl={thumbUrl}
            onOpen={onOpen}
            onToggleSelect={onToggleSelect}
          />
        ))}
      </div>
    </div>
  );
}

interface RowProps {
  row: DayRow;
  top: number;
  selected: ReadonlySet<number>;
  thumbUrl: (id: number) => string | undefined;
  onOpen: (id: number) => void;
  onToggleSelect: (id: number, range: boolean) => void;
}

const DayRowView = memo(function DayRowView({ row, top, selected, thumbUrl, onOpen, onToggleSelect }: RowProps) {
  if (row.kind === "header") {
    return (
      <div className="day-header" data-period={row.day} style={{ transform: `translateY(${top}px)` }}>
        <span>{row.label}</span>
      </div>
    );
  }
  return (
    <div className="cell-row" style={{ transform: `translateY(${top}px)` }}>
      {row.items.map((m) => (
        <Cell
          key={m.id}
          item={m}
          url={thumbUrl(m.id)}
          isSelected={selected.has(m.id)}
          selection={selected}
          onOpen={onOpen}
          onToggleSelect={onToggleSelect}
        />
      ))}
    </div>
  );
});

interface CellProps {
  item: MediaItem;
  url: string | undefined;
  isSelected: boolean;
  selection: ReadonlySet<number>;
  onOpen: (id: number) => void;
  onToggleSelect: (id: number, range: boolean) => void;
}

function Cell({ item, url, isSelected, selection, onOpen, onToggleSelect }: CellProps) {
  const click = (e: MouseEvent) => {
    if (e.shiftKey || e.ctrlKey || e.metaKey) onToggleSelect(item.id, e.shiftKey);
    else onOpen(item.id);
  };
  const tick = (e: MouseEvent) => {
    e.stopPropagation();
    onToggleSelect(item.id, e.shiftKey);
  };
  const drag = (e: DragEvent) => startMediaDrag(e.nativeEvent, isSelected ? [...selection] : [item.id]);
  return (
    <div
      className={isSelected ? "cell selected" : "cell"}
      data-period={dayKey(item.groupAt)}
      data-id={item.id}
      draggable
      onDragStart={drag}
    >
      <button type="button" className="cell-open" aria-label={item.name} onClick={click}>
        {url ? <img src={url} alt="" draggable={false} decoding="async" /> : <span className="cell-empty" />}
        {isVideo(item) && (
          <span className="play-mark">
            <PlayIcon />
          </span>
        )}
      </button>
      <button
        type="button"
        className={isSelected ? "tick on" : "tick"}
        aria-label={texts.selectItem(item.name)}
        aria-pressed={isSelected}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={tick}
      />
    </div>
  );
}
