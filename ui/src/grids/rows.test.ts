import { describe, expect, it } from "vitest";
import { periodGroups } from "./periods";
import { dayColumns, dayJumpRow, dayRows, periodGeometry, periodJumpRow, periodRows } from "./rows";
import { item } from "./testItems";

const summary = (rows: ReturnType<typeof dayRows>) =>
  rows.map((r) =>
    r.kind === "header" ? `${r.key} ${r.day} ${r.label}` : `${r.key}: ${r.items.map((m) => m.id).join(",")}`,
  );

describe("dayRows", () => {
  it("cuts each day into rows under its header, in the list's order", () => {
    const media = [
      item(1, "2026-10-19T18:00:00"),
      item(2, "2026-10-19T17:00:00"),
      item(3, "2026-10-19T16:00:00"),
      item(4, "2026-08-02T09:00:00"),
      item(5, ""),
      item(6, "1850-03-01T00:00:00"),
    ];
    expect(summary(dayRows(media, 2, false))).toEqual([
      "h-2026-10-19-1 2026-10-19 19 octobre 2026",
      "2026-10-19-1: 1,2",
      "2026-10-19-3: 3",
      "h-2026-08-02-4 2026-08-02 2 août 2026",
      "2026-08-02-4: 4",
      "h--5 sans-date Sans date",
      "-5: 5",
      // A year before 1900 has no date key; its own ten characters still make its day.
      "h-1850-03-01-6 sans-date Sans date",
      "1850-03-01-6: 6",
    ]);
  });

  it("gives a day met in two stretches two headers with different keys", () => {
    const rows = dayRows([item(1, "2026-10-19"), item(2, "2026-08-02"), item(3, "2026-10-19")], 5, false);
    const headers = rows.filter((r) => r.kind === "header");
    expect(headers.map((h) => h.key)).toEqual(["h-2026-10-19-1", "h-2026-08-02-2", "h-2026-10-19-3"]);
    expect(new Set(rows.map((r) => r.key)).size).toBe(rows.length);
  });

  it("words the trash's headers by the day of trashing", () => {
    const rows = dayRows([item(1, "2026-10-19T10:00:00")], 4, true);
    expect(rows[0]).toMatchObject({ kind: "header", label: "Supprimé le 19 octobre 2026" });
  });

  it("makes one pass over 100,000 items", () => {
    const media = Array.from({ length: 100_000 }, (_, i) =>
      item(i + 1, `2020-01-${String(1 + (i % 28)).padStart(2, "0")}`),
    );
    const rows = dayRows(media, 5, false);
    expect(
      rows.filter((r) => r.kind === "cells").reduce((n, r) => n + (r.kind === "cells" ? r.items.length : 0), 0),
    ).toBe(100_000);
    // What is checked is the result; on a loaded machine the build of the
    // list alone may take longer than the default time-out.
  }, 30_000);
});

describe("day grid geometry", () => {
  it.each([
    // W, thumbPx, columns
    [1000, 180, 5],
    [0, 180, 1],
    [100, 180, 1],
    [216, 180, 1],
    [402, 180, 2],
    [401, 180, 1],
    [1000, 120, 7],
    [1000, 260, 3],
  ])("W %d, thumbPx %d", (width, thumbPx, columns) => expect(dayColumns(width, thumbPx)).toBe(columns));
});

describe("period grid geometry", () => {
  it.each([
    ["years", 1000, { gap: 14, columns: 3, tileWidth: 312, coverHeight: 193, tileHeight: 245 }],
    ["months", 1000, { gap: 10, columns: 4, tileWidth: 233, coverHeight: 163, tileHeight: 215 }],
    // Narrower than one tile: one column of the base width.
    ["years", 200, { gap: 14, columns: 1, tileWidth: 260, coverHeight: 161, tileHeight: 213 }],
    ["months", 0, { gap: 10, columns: 1, tileWidth: 190, coverHeight: 133, tileHeight: 185 }],
  ] as const)("%s at W %d", (level, width, geometry) => expect(periodGeometry(width, level)).toEqual(geometry));
});

describe("periodRows and jumps", () => {
  const media = [
    item(1, "2026-10-19"),
    item(2, "2026-10-02"),
    item(3, "2026-08-02"),
    item(4, "2026-03-02"),
    item(5, "2025-12-25"),
    item(6, ""),
  ];
  const { years, months } = periodGroups(media);

  it("puts a header before each year's months and cuts the tiles into rows", () => {
    expect(periodRows(months, "months", 2).map((r) => r.key)).toEqual([
      "h-2026",
      "t-2026-10",
      "t-2026-03",
      "h-2025",
      "t-2025-12",
      "h-sans-date",
      "t-sans-date",
    ]);
    expect(periodRows(years, "years", 2).map((r) => r.key)).toEqual(["t-2026", "t-sans-date"]);
  });

  it("finds the row a jump scrolls to", () => {
    const monthRows = periodRows(months, "months", 2);
    expect(periodJumpRow(monthRows, "2026-03")).toBe(2);
    // A year's key finds its header.
    expect(periodJumpRow(monthRows, "2025")).toBe(3);
    // A bucket with exactly the key comes before any header.
    expect(periodJumpRow(monthRows, "sans-date")).toBe(6);
    expect(periodJumpRow(monthRows, "2019")).toBe(-1);
    const days = dayRows(media, 5, false);
    // October 2026 opens at the first day of that month in the list.
    expect(dayJumpRow(days, "2026-10")).toBe(0);
    expect(days[dayJumpRow(days, "2026-08")]).toMatchObject({ day: "2026-08-02" });
    expect(days[dayJumpRow(days, "sans-date")]).toMatchObject({ label: "Sans date" });
    expect(dayJumpRow(days, "2019")).toBe(-1);
  });
});
