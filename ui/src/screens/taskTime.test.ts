import { describe, expect, it } from "vitest";
import { followStarts, taskRatio, timeLeftText } from "./taskTime";

const task = (done: number, total: number, ratio: number | null) => ({ done, total, ratio });

describe("taskRatio", () => {
  it.each([
    ["the core's ratio", task(1, 10, 0.25), 0.25],
    ["a ratio of 0", task(5, 10, 0), 0],
    ["a ratio of 1", task(5, 10, 1), 1],
    ["no ratio: done / total", task(3, 12, null), 0.25],
    ["a ratio above 1: done / total", task(3, 12, 1.5), 0.25],
    ["a negative ratio: done / total", task(6, 12, -0.1), 0.5],
    ["not a number: done / total", task(6, 12, Number.NaN), 0.5],
    ["done past the total stops at 1", task(14, 12, null), 1],
    ["no total and no ratio", task(0, 0, null), 0],
    ["no total, a bad ratio", task(4, 0, 2), 0],
  ])("%s", (_name, t, expected) => expect(taskRatio(t)).toBe(expected));
});

describe("timeLeftText", () => {
  const start = 1_000_000;
  const after = (seconds: number) => start + seconds * 1000;
  it.each([
    ["ratio 0: nothing", task(0, 0, 0), after(30), null],
    ["ratio 1: nothing", task(10, 10, 1), after(30), null],
    ["under a second: nothing", task(1, 2, 0.5), after(0.9), null],
    ["half after 30 s", task(1, 2, 0.5), after(30), "~30 s"],
    ["never below 1 s", task(999, 1000, 0.999), after(1), "~1 s"],
    ["59.4 s left", task(0, 0, 0.5), after(59.4), "~59 s"],
    ["a minute left", task(0, 0, 0.5), after(60), "~1 min"],
    ["minutes rounded", task(0, 0, 0.5), after(150), "~3 min"],
    ["a quarter after 20 minutes", task(1, 4, 0.25), after(1200), "~1 h 0 min"],
    ["hours and minutes", task(0, 0, 0.1), after(500), "~1 h 15 min"],
    ["59.5 minutes past the hour carry into it", task(0, 0, 0.5), after(7170), "~2 h 0 min"],
    ["from done / total without a ratio", task(25, 100, null), after(10), "~30 s"],
  ])("%s", (_name, t, now, expected) => expect(timeLeftText(t, start, now)).toBe(expected));
});

describe("followStarts", () => {
  it("keeps the first sighting, stamps new ids and forgets ended ones", () => {
    const first = followStarts(new Map(), [{ id: "import" }, { id: "move" }], 100);
    expect([...first]).toEqual([
      ["import", 100],
      ["move", 100],
    ]);
    const second = followStarts(first, [{ id: "import" }, { id: "faces" }], 200);
    expect([...second]).toEqual([
      ["import", 100],
      ["faces", 200],
    ]);
    // An import that ended and comes back an hour later counts from its return.
    const gone = followStarts(second, [{ id: "faces" }], 300);
    expect([...followStarts(gone, [{ id: "faces" }, { id: "import" }], 3_600_300)]).toEqual([
      ["faces", 200],
      ["import", 3_600_300],
    ]);
  });
});
