// Ctrl and the mouse wheel move between the levels: one step per turn of
// the wheel, however many notches it sends.  Pure.
export const WHEEL_PAUSE_MS = 380;

// The direction of the step a Ctrl-wheel event makes at `now`, given the
// time of the previous one: +1 towards days (wheel turned away from the
// user), -1 towards years, 0 for none.  Every event restarts the pause.
export function wheelStep(previous: number | null, now: number, deltaY: number): 1 | -1 | 0 {
  if (previous !== null && now - previous <= WHEEL_PAUSE_MS) return 0;
  if (deltaY === 0) return 0;
  return deltaY < 0 ? 1 : -1;
}
