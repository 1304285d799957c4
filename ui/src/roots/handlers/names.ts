// The names of an area's handlers, for the doubles that stand in for them
// (the tests' mocks, the screenshot mode's handlers that do nothing).  The
// record must name every handler of the area and nothing else, so that a
// handler added to the area cannot be left out of its doubles.
export function handlerNames<H>(names: Record<keyof H, true>): (keyof H)[] {
  return Object.keys(names) as (keyof H)[];
}
