import { describe, expect, it } from "vitest";
import { dayKey, periodGroups, periodPrefix, zoomStep } from "./periods";
import { item } from "./testItems";
import { wheelStep } from "./wheel";

describe("dayKey", () => {
  it.each([
    ["2026-10-19T18:40:00", "2026-10-19"],
    ["2026-10-19", "2026-10-19"],
    ["1900-01-01T00:00:00", "1900-01-01"],
    // Any two digits pass as the day.
    ["2026-10-00T00:00:00", "2026-10-00"],
    ["2026-10-45", "2026-10-45"],
    ["1899-12-31T00:00:00", "sans-date"],
    ["2026-13-01T00:00:00", "sans-date"],
    ["2026-00-01", "sans-date"],
    ["", "sans-date"],
    ["hier", "sans-date"],
    ["2026-1-01", "sans-date"],
  ])("%j", (text, key) => expect(dayKey(text)).toBe(key));
});

describe("periodGroups", () => {
  it("buckets by year and by month, newest first, undated last, with counts and covers", () => {
    const media = [
      item(1, "2026-10-19T18:00:00", "video"),
      item(2, "2026-10-19T09:00:00"),
      item(3, "2026-10-02T09:00:00"),
      item(4, "2026-08-02T09:00:00"),
      item(5, "", "video"),
      item(6, "2025-12-25T09:00:00", "video"),
      item(7, "2025-12-24T09:00:00", "video"),
      item(8, "1850-01-01T00:00:00"),
    ];
    const { years, months } = periodGroups(media);
    expect(years).toEqual([
      { key: "2026", year: "2026", label: "2026", photos: 3, videos: 1, coverId: 2 },
      // Only videos: the first one covers it.
      { key: "2025", year: "2025", label: "2025", photos: 0, videos: 2, coverId: 6 },
      { key: "sans-date", year: "sans-date", label: "Sans date", photos: 1, videos: 1, coverId: 8 },
    ]);
    expect(months.map((m) => [m.key, m.label, m.photos, m.videos, m.coverId])).toEqual([
      ["2026-10", "octobre 2026", 2, 1, 2],
      ["2026-08", "août 2026", 1, 0, 4],
      ["2025-12", "décembre 2025", 0, 2, 6],
      ["sans-date", "Sans date", 1, 1, 8],
    ]);
    expect(months[0].year).toBe("2026");
  });

  it("sorts by key whatever the list order", () => {
    const { years } = periodGroups([item(1, "2019-01-01"), item(2, "x"), item(3, "2024-01-01"), item(4, "2020-05-05")]);
    expect(years.map((y) => y.key)).toEqual(["2024", "2020", "2019", "sans-date"]);
  });
});

describe("zoomStep and periodPrefix", () => {
  it.each([
    ["years", 1, "months"],
    ["months", 1, "days"],
    ["days", 1, "days"],
    ["days", -1, "months"],
    ["months", -1, "years"],
    ["years", -1, "years"],
  ] as const)("%s %d", (level, direction, next) => expect(zoomStep(level, direction)).toBe(next));

  it.each([
    ["2026-10-19", "years", "2026"],
    ["2026-10-19", "months", "2026-10"],
    ["2026-10-19", "days", "2026-10-19"],
    ["2026-10", "years", "2026"],
    ["sans-date", "years", "sans-date"],
    ["sans-date", "months", "sans-date"],
  ] as const)("%s at %s", (key, level, prefix) => expect(periodPrefix(key, level)).toBe(prefix));
});

describe("wheelStep", () => {
  it.each<[string, number | null, number, number, number]>([
    ["the first notch away from the user steps towards days", null, 1000, -100, 1],
    ["the first notch towards the user steps towards years", null, 1000, 100, -1],
    ["a notch 200 ms after the previous makes no step", 1000, 1200, -100, 0],
    ["a notch 380 ms after makes no step", 1000, 1380, -100, 0],
    ["a notch 500 ms after makes a step", 1000, 1500, -100, 1],
    ["no vertical movement makes no step", null, 1000, 0, 0],
  ])("%s", (_name, previous, now, delta, step) => expect(wheelStep(previous, now, delta)).toBe(step));
});
