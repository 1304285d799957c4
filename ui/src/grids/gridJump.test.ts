import { describe, expect, it } from "vitest";
import { jumpOffset, rowStart } from "./gridJump";

describe("the scroll offset of a jump", () => {
  it.each([
    // row start, pointer y, max offset, offset
    [1200, 300, 4000, 900],
    [100, 300, 4000, 0],
    // Near the end the row's own offset counts, not the capped one: the
    // period under the pointer stays under it as far as the range allows.
    [5000, 300, 4800, 4700],
    [5000, 100, 4800, 4800],
    [0, 0, 0, 0],
  ])("row at %d, pointer at %d, range %d: %d", (start, y, max, offset) => {
    expect(jumpOffset(start, y, max)).toBe(offset);
  });

  it("keeps the period under the pointer in view near the end of the list", () => {
    const viewport = 600;
    const heights = [36, 180, 36, 180, 36, 180, 36, 180];
    const total = heights.reduce((a, b) => a + b, 0);
    const max = total - viewport;
    const start = rowStart(heights, (h) => h, 6);
    const offset = jumpOffset(start, 500, max);
    expect(start).toBeGreaterThanOrEqual(offset);
    expect(start).toBeLessThan(offset + viewport);
  });

  it("adds up the heights of the rows above", () => {
    expect(rowStart([36, 180, 36], (h) => h, 0)).toBe(0);
    expect(rowStart([36, 180, 36], (h) => h, 2)).toBe(216);
  });
});
