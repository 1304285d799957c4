// The bridge's own operations: calling a command, the local-file address,
// event subscriptions and the window layer's folder dialog and restart.
// The transport is chosen at the first use, from the page's global object.
import { createTransport, type PageGlobal, type Transport, type TransportKind } from "./transport";

export type Args = Record<string, unknown>;

let transport: Transport | null = null;

function current(): Transport {
  transport ??= createTransport(globalThis as unknown as PageGlobal);
  return transport;
}

// Replaces the transport (tests, or a page that must pick it itself).
export function installTransport(t: Transport): void {
  transport = t;
  listeners.clear();
}

export function transportKind(): TransportKind {
  return current().kind;
}

// Completes with the command's reply or fails with its error value unchanged.
// No time-out, no retry, no queue.
export function invokeCommand<T = unknown>(name: string, args: Args = {}): Promise<T> {
  let t: Transport;
  try {
    t = current();
  } catch (e) {
    return Promise.reject(e);
  }
  return t.invoke(name, args) as Promise<T>;
}

export function fileUrl(path: string): string {
  return current().fileUrl(path);
}

// Where the page's video element reads a video file of the library.
export function videoUrl(path: string): string {
  return current().videoUrl(path);
}

// What a listener receives: the event's JSON is in `payload`.
export interface EventMessage<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export type Unlisten = () => Promise<void>;

interface Listener {
  event: string;
  eventId: number;
  handler: (message: EventMessage) => void;
}

const listeners = new Map<number, Listener>();
let nextCallback = 1;

function deliver(name: string, payload: unknown): void {
  for (const l of [...listeners.values()]) {
    if (l.event === name) l.handler({ event: name, id: l.eventId, payload });
  }
}

// Registers the handler, then subscribes through the window layer; completes
// with the operation that ends the subscription.  A refused subscription
// fails and leaves no handler behind.
export async function listenEvent<P = unknown>(
  event: string,
  handler: (message: EventMessage<P>) => void,
): Promise<Unlisten> {
  const t = current();
  const callback = nextCallback++;
  const listener: Listener = { event, eventId: 0, handler: handler as (m: EventMessage) => void };
  listeners.set(callback, listener);
  t.watch(event, deliver);
  let eventId: unknown;
  try {
    eventId = await t.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
  } catch (e) {
    listeners.delete(callback);
    throw e;
  }
  listener.eventId = typeof eventId === "number" ? eventId : callback;
  return async () => {
    listeners.delete(callback);
    await t.invoke("plugin:event|unlisten", { event, eventId: listener.eventId });
  };
}

export interface DialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

export function openDialog(options: DialogOptions): Promise<unknown> {
  return invokeCommand("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

// The chosen folder's path, or null when the user cancelled (any answer
// that is not a text).
export async function pickFolder(title: string): Promise<string | null> {
  const answer = await openDialog({ directory: true, multiple: false, title });
  return typeof answer === "string" ? answer : null;
}

// The desktop window shows the computer's folder chooser; a browser page cannot.
export function canPickFolder(): boolean {
  try {
    return current().kind === "window";
  } catch {
    return false;
  }
}

export function restartApp(): Promise<void> {
  return invokeCommand<void>("plugin:process|restart");
}
