import { describe, expect, it } from "vitest";
import { fitSize } from "./fitSize";

describe("fitSize", () => {
  it.each([
    // image, box, ratio, mode, size
    ["a 4000 x 3000 photo on a 2x screen fits at 933.5 x 700", [4000, 3000], [1000, 700], 2, "fit", [933.5, 700]],
    ["...and its actual size is 2000 x 1500 CSS pixels", [4000, 3000], [1000, 700], 2, "actual", [2000, 1500]],
    ["a photo smaller than the box is never enlarged", [400, 300], [1000, 700], 1, "fit", [400, 300]],
    ["a wide photo is limited by the box's width", [3000, 1000], [1000, 700], 1, "fit", [1000, 333]],
    ["a ratio of 0 counts as 1", [4000, 3000], [1000, 700], 0, "fit", [933, 700]],
    ["an unknown image size gives 0 x 0", [0, 3000], [1000, 700], 1, "fit", [0, 0]],
    ["an unknown box gives 0 x 0 when fitting", [4000, 3000], [0, 700], 1, "fit", [0, 0]],
    ["...but not at actual size", [4000, 3000], [0, 0], 1, "actual", [4000, 3000]],
    ["a tiny result stays at least 1 pixel", [10000, 1], [100, 100], 1, "fit", [100, 1]],
  ] as const)("%s", (_name, [iw, ih], [bw, bh], ratio, mode, [w, h]) => {
    expect(fitSize(iw, ih, bw, bh, ratio, mode)).toEqual({ width: w, height: h });
  });

  it("rounds to whole device pixels", () => {
    // 1000 x 750 fitted into 333 x 1000 at 1.5: 333 / (1000 / 1.5) = 0.4995.
    const { width, height } = fitSize(1000, 750, 333, 1000, 1.5, "fit");
    expect(Number.isInteger(width * 1.5)).toBe(true);
    expect(Number.isInteger(height * 1.5)).toBe(true);
  });
});
