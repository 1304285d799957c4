// The task bar's arithmetic: how far a task is, how long it has left, and
// when the bar first saw each task.  Pure: the bar passes the clock.
import type { TaskInfo } from "../bridge";

type Progress = Pick<TaskInfo, "done" | "total" | "ratio">;

export function taskRatio(task: Progress): number {
  const r = task.ratio;
  if (typeof r === "number" && r >= 0 && r <= 1) return r;
  if (task.total > 0) return Math.min(1, task.done / task.total);
  return 0;
}

// "~{s} s", "~{m} min" or "~{h} h {m} min", from the part done since the
// task was first seen; null when there is nothing to say yet.
export function timeLeftText(task: Progress, start: number, now: number): string | null {
  const r = taskRatio(task);
  if (r <= 0 || r >= 1) return null;
  const elapsed = (now - start) / 1000;
  if (elapsed < 1) return null;
  const left = ((1 - r) / r) * elapsed;
  if (left < 60) return `~${Math.max(1, Math.round(left))} s`;
  if (left < 3600) return `~${Math.round(left / 60)} min`;
  let hours = Math.floor(left / 3600);
  let minutes = Math.round((left - hours * 3600) / 60);
  // 59.5 minutes and more round to the next hour, not to "60 min".
  if (minutes === 60) {
    hours += 1;
    minutes = 0;
  }
  return `~${hours} h ${minutes} min`;
}

// The first-seen times for a new task list: new ids get `now`, ids gone
// from the list are dropped, so a later run under the same id counts anew.
export function followStarts(
  starts: ReadonlyMap<string, number>,
  tasks: readonly Pick<TaskInfo, "id">[],
  now: number,
): Map<string, number> {
  const next = new Map<string, number>();
  for (const t of tasks) next.set(t.id, starts.get(t.id) ?? now);
  return next;
}
