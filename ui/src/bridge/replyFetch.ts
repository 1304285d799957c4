// How the browser mode posts a command and reads its reply: through a
// worker of its own when the page can start one (the reading of a reply of
// several MB then never holds the page), else with the page's own fetch.
// Either way a large reply is decoded in one task and handed on in the next,
// where it is parsed, so that no single task takes the whole of it.

export interface RawReply {
  status: number;
  text: string;
}

export type ReplyFetch = (path: string, body: string) => Promise<RawReply>;

// Replies from this size on get the pause between decoding and parsing.
export const LARGE_REPLY = 1 << 20;

const utf8 = new TextDecoder();

// Lets the page draw and handle input before the work that follows.
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

async function decoded(status: number, bytes: ArrayBuffer): Promise<RawReply> {
  const text = utf8.decode(bytes);
  if (bytes.byteLength >= LARGE_REPLY) await yieldToPage();
  return { status, text };
}

export function pageFetch(doFetch: typeof fetch): ReplyFetch {
  return async (path, body) => {
    const response = await doFetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body,
      credentials: "same-origin",
    });
    return decoded(response.status, await response.arrayBuffer());
  };
}

type WorkerAnswer = { id: number; status: number; bytes: ArrayBuffer } | { id: number; error: string };

interface Pending {
  path: string;
  body: string;
  resolve: (reply: RawReply) => void;
  reject: (error: unknown) => void;
}

// Through `worker`, falling back on `fallback` for good when the worker
// fails to start: the requests it held were never sent, and go again.
export function workerFetch(worker: Worker, fallback: ReplyFetch): ReplyFetch {
  const pending = new Map<number, Pending>();
  let next = 1;
  let broken = false;
  worker.onmessage = (e: MessageEvent<WorkerAnswer>) => {
    const call = pending.get(e.data.id);
    if (!call) return;
    pending.delete(e.data.id);
    if ("error" in e.data) call.reject(new Error(e.data.error));
    else decoded(e.data.status, e.data.bytes).then(call.resolve, call.reject);
  };
  worker.onerror = () => {
    broken = true;
    worker.terminate();
    for (const call of pending.values()) fallback(call.path, call.body).then(call.resolve, call.reject);
    pending.clear();
  };
  return (path, body) => {
    if (broken) return fallback(path, body);
    return new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { path, body, resolve, reject });
      worker.postMessage({ id, path, body });
    });
  };
}

// The worker when the page can start one, else the page's fetch.
export function replyFetch(doFetch: typeof fetch, canStartWorker: boolean): ReplyFetch {
  const direct = pageFetch(doFetch);
  if (!canStartWorker) return direct;
  let worker: Worker;
  try {
    worker = new Worker(new URL("./fetchWorker.ts", import.meta.url));
  } catch {
    return direct;
  }
  return workerFetch(worker, direct);
}

// Browsers open at most six connections to one host, and a command waiting
// for the catalogue (behind a paused import, move or trash) holds one until
// it answers; with the event stream open, a few such commands would keep the
// `task_control` that releases them from ever leaving the page.  Commands
// therefore go out at most `most` at a time, in the order they were asked,
// while those `unqueued` names go out at once.
export function limitInFlight(post: ReplyFetch, most: number, unqueued: (path: string) => boolean): ReplyFetch {
  let running = 0;
  const waiting: (() => void)[] = [];
  const next = () => {
    running--;
    waiting.shift()?.();
  };
  return (path, body) => {
    if (unqueued(path)) return post(path, body);
    return new Promise<RawReply>((resolve, reject) => {
      const send = () => {
        running++;
        post(path, body).then(resolve, reject).finally(next);
      };
      if (running < most) send();
      else waiting.push(send);
    });
  };
}
