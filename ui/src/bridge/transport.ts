// The two roads to the core, chosen once at run time:
// - in the desktop window, commands go to the WebKit script-message handler
//   "mirelda" (its promise carries the envelope) and the window layer
//   delivers events by calling window.__mireldaEmit(name, payload); local
//   files come from the asset scheme, except videos, which its player reads
//   from the loopback media route named by window.__mireldaMedia;
// - in a browser (mirelda --serve), commands are POST /__mirelda/ipc/<name>
//   with the JSON arguments (replyFetch.ts) and events are server-sent events from
//   GET /__mirelda/events, server-sent events whose data is
//   {"event": <name>, "payload": <json>}.
// Nothing outside this folder knows which one is in use.
import { assetUrl, mediaRouteUrl, type TransportKind } from "./assetUrl";
import { decodeEnvelope, decodeHttpReply, settle } from "./envelope";
import { limitInFlight, replyFetch } from "./replyFetch";

export type { TransportKind };

export type EventSink = (name: string, payload: unknown) => void;

export interface Transport {
  readonly kind: TransportKind;
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  fileUrl(path: string): string;
  // The address of a video for the page's video element.
  videoUrl(path: string): string;
  // Starts delivering the named event to the sink; calling it again for the
  // same name does nothing.
  watch(event: string, sink: EventSink): void;
}

interface MessageHandler {
  postMessage(message: unknown): unknown;
}

// What the transports read of the page's global object.
export interface PageGlobal {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __mireldaEmit?: (name: string, payload: unknown) => void;
  // The desktop window's media route (a base address), set before the page's scripts run.
  __mireldaMedia?: unknown;
  fetch?: typeof fetch;
  EventSource?: typeof EventSource;
  Worker?: typeof Worker;
}

export function windowHandler(global: PageGlobal): MessageHandler | null {
  const handler = global.webkit?.messageHandlers?.mirelda;
  return handler && typeof handler.postMessage === "function" ? handler : null;
}

export function chooseTransportKind(global: PageGlobal): TransportKind {
  return windowHandler(global) ? "window" : "browser";
}

// The window layer may hand an event's JSON over as text: every payload of
// the core is an object, so a text is parsed (and kept as it is when it is
// not JSON).
export function windowPayload(payload: unknown): unknown {
  if (typeof payload !== "string") return payload;
  try {
    return JSON.parse(payload);
  } catch {
    return payload;
  }
}

export function windowTransport(global: PageGlobal): Transport {
  const handler = windowHandler(global);
  if (!handler) throw new Error("the desktop window's message handler is missing");
  let sink: EventSink | null = null;
  const mediaBase = typeof global.__mireldaMedia === "string" ? global.__mireldaMedia : null;
  global.__mireldaEmit = (name: string, payload: unknown) => {
    sink?.(name, windowPayload(payload));
  };
  return {
    kind: "window",
    async invoke(name, args) {
      // A rejected postMessage (the window layer's own error) reaches the
      // caller as it is.
      const reply = await handler.postMessage({ name, args });
      return settle(decodeEnvelope(reply));
    },
    fileUrl: (path) => assetUrl("window", path),
    // Without the media route the player gets the asset address, which it
    // cannot read: the video stays dark, and everything else works.
    videoUrl: (path) => (mediaBase ? mediaRouteUrl(mediaBase, path) : assetUrl("window", path)),
    watch(_event, eventSink) {
      sink = eventSink;
    },
  };
}

export const IPC_PREFIX = "/__mirelda/ipc/";
export const EVENTS_PATH = "/__mirelda/events";

export function ipcPath(name: string): string {
  return IPC_PREFIX + encodeURIComponent(name);
}

// One message of the event stream, or null when it is not an event of the core.
export function streamEvent(data: string): { event: string; payload: unknown } | null {
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return null;
  }
  if (message === null || typeof message !== "object") return null;
  const { event, payload } = message as { event?: unknown; payload?: unknown };
  return typeof event === "string" ? { event, payload: payload ?? null } : null;
}

// With the event stream and these, two of the browser's six connections to
// the program stay free: for `task_control`, which never waits for the
// catalogue, and for the thumbnails.
const COMMANDS_AT_ONCE = 3;
const UNQUEUED = new Set([ipcPath("task_control")]);

export function browserTransport(global: PageGlobal): Transport {
  const doFetch = global.fetch;
  const Source = global.EventSource;
  if (!doFetch || !Source) throw new Error("this browser lacks fetch or EventSource");
  let source: EventSource | null = null;
  const post = limitInFlight(replyFetch(doFetch, typeof global.Worker === "function"), COMMANDS_AT_ONCE, (path) =>
    UNQUEUED.has(path),
  );
  return {
    kind: "browser",
    async invoke(name, args) {
      const reply = await post(ipcPath(name), JSON.stringify(args));
      return settle(decodeHttpReply(reply.status, reply.text));
    },
    fileUrl: (path) => assetUrl("browser", path),
    videoUrl: (path) => assetUrl("browser", path),
    watch(_event, sink) {
      if (source) return;
      // One stream carries every event, each message being
      // {"event": name, "payload": value}; EventSource reconnects by itself.
      source = new Source(EVENTS_PATH, { withCredentials: true });
      source.addEventListener("message", (message) => {
        const event = streamEvent((message as MessageEvent<string>).data);
        if (event) sink(event.event, event.payload);
      });
    },
  };
}

export function createTransport(global: PageGlobal): Transport {
  return chooseTransportKind(global) === "window" ? windowTransport(global) : browserTransport(global);
}
