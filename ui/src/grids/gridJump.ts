// Where a jump to a period scrolls: the row's own offset less the
// pointer's distance from the top, kept within the scroll range.
export function jumpOffset(rowStart: number, y: number, maxOffset: number): number {
  return Math.max(0, Math.min(maxOffset, rowStart - y));
}

// The offset of the row `index` from the rows' own heights.
export function rowStart<R>(rows: readonly R[], rowHeight: (row: R) => number, index: number): number {
  let start = 0;
  for (let i = 0; i < index; i++) start += rowHeight(rows[i]);
  return start;
}
