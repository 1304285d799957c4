// The five subscriptions to the core's events.  Each listener hands its
// caller what the interface reads of the payload; each completes with the
// operation that ends it.
import { listenEvent, type Unlisten } from "./core";
import type { FacesProgress, ImportProgress, TaskInfo, ThumbReady } from "./types";

export function taskListOf(payload: unknown): TaskInfo[] {
  const tasks = (payload as { tasks?: unknown } | null)?.tasks;
  return Array.isArray(tasks) ? (tasks as TaskInfo[]) : [];
}

// A missing or null count passes 0 (which hides the duplicates notice).
export function duplicateCountOf(payload: unknown): number {
  const count = (payload as { count?: unknown } | null)?.count;
  return typeof count === "number" ? count : 0;
}

export const onTaskProgress = (handler: (tasks: TaskInfo[]) => void): Promise<Unlisten> =>
  listenEvent("task-progress", (m) => handler(taskListOf(m.payload)));

export const onImportProgress = (handler: (progress: ImportProgress) => void): Promise<Unlisten> =>
  listenEvent<ImportProgress>("import-progress", (m) => handler(m.payload));

export const onThumbReady = (handler: (ready: ThumbReady) => void): Promise<Unlisten> =>
  listenEvent<ThumbReady>("thumb-ready", (m) => handler(m.payload));

export const onDuplicatesFound = (handler: (count: number) => void): Promise<Unlisten> =>
  listenEvent("duplicates-found", (m) => handler(duplicateCountOf(m.payload)));

export const onFacesProgress = (handler: (progress: FacesProgress) => void): Promise<Unlisten> =>
  listenEvent<FacesProgress>("faces-progress", (m) => handler(m.payload));

// What ends a subscription, for an effect's clean-up: it waits until the
// subscription is made.  A refused subscription is ignored: the page works
// without that event.
export function endOnCleanup(subscription: Promise<Unlisten>): () => void {
  subscription.catch(() => undefined);
  return () => {
    subscription.then((unlisten) => unlisten()).catch(() => undefined);
  };
}
