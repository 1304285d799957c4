import { describe, expect, it } from "vitest";
import {
  browserTransport,
  chooseTransportKind,
  createTransport,
  ipcPath,
  windowPayload,
  windowTransport,
  type PageGlobal,
} from "./transport";

function fakeWindow(reply: (message: unknown) => unknown) {
  const posted: unknown[] = [];
  const global: PageGlobal = {
    webkit: {
      messageHandlers: {
        mirelda: {
          postMessage(message: unknown) {
            posted.push(message);
            return reply(message);
          },
        },
      },
    },
  };
  return { global, posted };
}

class FakeEventSource {
  static last: FakeEventSource | null = null;
  listeners = new Map<string, ((e: { data: string }) => void)[]>();
  constructor(
    readonly url: string,
    readonly init?: EventSourceInit,
  ) {
    FakeEventSource.last = this;
  }
  addEventListener(name: string, fn: (e: { data: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  fire(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data });
  }
}

function fakeBrowser(status: number, body: string) {
  const requests: { url: string; init: RequestInit }[] = [];
  const global: PageGlobal = {
    fetch: (async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      const bytes = new TextEncoder().encode(body);
      return { status, text: async () => body, arrayBuffer: async () => bytes.buffer } as Response;
    }) as unknown as typeof fetch,
    EventSource: FakeEventSource as unknown as typeof EventSource,
  };
  return { global, requests };
}

describe("chooseTransportKind", () => {
  it.each([
    [
      "the desktop window's handler",
      { webkit: { messageHandlers: { mirelda: { postMessage: () => null } } } },
      "window",
    ],
    ["a plain browser", {}, "browser"],
    ["WebKit without our handler", { webkit: { messageHandlers: { other: { postMessage: () => null } } } }, "browser"],
    ["a handler without postMessage", { webkit: { messageHandlers: { mirelda: {} } } }, "browser"],
  ])("%s", (_name, global, kind) => {
    expect(chooseTransportKind(global as PageGlobal)).toBe(kind);
  });

  it("builds the transport it chose", () => {
    expect(createTransport(fakeWindow(() => null).global).kind).toBe("window");
    expect(createTransport(fakeBrowser(200, "").global).kind).toBe("browser");
  });
});

describe("window transport", () => {
  it("posts the name and arguments and resolves with the reply's value", async () => {
    const { global, posted } = fakeWindow(() => Promise.resolve({ ok: true, value: { version: "0.3.0" } }));
    const t = windowTransport(global);
    await expect(t.invoke("snapshot", { view: "inbox" })).resolves.toEqual({ version: "0.3.0" });
    expect(posted).toEqual([{ name: "snapshot", args: { view: "inbox" } }]);
  });

  it("reads an envelope given as JSON text and rejects with its error", async () => {
    const { global } = fakeWindow(() => Promise.resolve('{"ok":false,"error":"Vue inconnue."}'));
    await expect(windowTransport(global).invoke("snapshot", { view: "x" })).rejects.toBe("Vue inconnue.");
  });

  it("passes a rejection of the window layer through unchanged", async () => {
    const refusal = new Error("refused");
    const { global } = fakeWindow(() => Promise.reject(refusal));
    await expect(windowTransport(global).invoke("bootstrap", {})).rejects.toBe(refusal);
  });

  it("delivers what the window layer emits, parsing a payload given as text", () => {
    const { global } = fakeWindow(() => null);
    const t = windowTransport(global);
    const got: [string, unknown][] = [];
    t.watch("task-progress", (name, payload) => got.push([name, payload]));
    global.__mireldaEmit?.("task-progress", { tasks: [] });
    global.__mireldaEmit?.("thumb-ready", '{"id":4,"path":"/l/.mirelda/thumbs/4.jpg"}');
    expect(got).toEqual([
      ["task-progress", { tasks: [] }],
      ["thumb-ready", { id: 4, path: "/l/.mirelda/thumbs/4.jpg" }],
    ]);
  });

  it("serves local files under the asset scheme", () => {
    expect(windowTransport(fakeWindow(() => null).global).fileUrl("/a b")).toBe("asset://localhost/%2Fa%20b");
  });

  it("gives videos the media route's address, and images still the asset scheme", () => {
    const { global } = fakeWindow(() => null);
    global.__mireldaMedia = "http://127.0.0.1:4711/0123abcd/";
    const t = windowTransport(global);
    expect(t.videoUrl("/l/Été #2/clip.mp4")).toBe(
      "http://127.0.0.1:4711/0123abcd/%2Fl%2F%C3%89t%C3%A9%20%232%2Fclip.mp4",
    );
    expect(t.fileUrl("/l/a.jpg")).toBe("asset://localhost/%2Fl%2Fa.jpg");
  });

  it.each([undefined, 42, null])("gives videos the asset address when the media route is %s", (base) => {
    const { global } = fakeWindow(() => null);
    global.__mireldaMedia = base;
    expect(windowTransport(global).videoUrl("/l/clip.mp4")).toBe("asset://localhost/%2Fl%2Fclip.mp4");
  });
});

describe("windowPayload", () => {
  it.each([
    [{ count: 2 }, { count: 2 }],
    ['{"count":2}', { count: 2 }],
    ["not json", "not json"],
    [null, null],
  ])("%j", (payload, expected) => {
    expect(windowPayload(payload)).toEqual(expected);
  });
});

describe("browser transport", () => {
  it("posts the JSON arguments to the command's address", async () => {
    const { global, requests } = fakeBrowser(200, '{"ok":true,"value":null}');
    const t = browserTransport(global);
    await expect(t.invoke("create_folder", { name: "Été", parent: null, view: "library" })).resolves.toBeNull();
    expect(requests).toHaveLength(1);
    expect(requests[0].url).toBe("/__mirelda/ipc/create_folder");
    expect(requests[0].init.method).toBe("POST");
    expect(requests[0].init.body).toBe('{"name":"Été","parent":null,"view":"library"}');
  });

  it("rejects with the core's error text", async () => {
    const { global } = fakeBrowser(200, '{"ok":false,"error":"Dossier introuvable."}');
    await expect(browserTransport(global).invoke("move_to_folder", {})).rejects.toBe("Dossier introuvable.");
  });

  it("reads a reply of several megabytes whole, accents included", async () => {
    const media = Array.from({ length: 40_000 }, (_, i) => ({ id: i, name: `Été ${i}.jpg` }));
    const { global } = fakeBrowser(200, JSON.stringify({ ok: true, value: { media } }));
    const reply = (await browserTransport(global).invoke("snapshot", { view: "library" })) as { media: unknown[] };
    expect(reply.media).toHaveLength(40_000);
    expect(reply.media[39_999]).toEqual({ id: 39_999, name: "Été 39999.jpg" });
  });

  it("rejects with the body of a refused request", async () => {
    const { global } = fakeBrowser(403, "Forbidden");
    await expect(browserTransport(global).invoke("bootstrap", {})).rejects.toBe("Forbidden");
  });

  it("encodes the window layer's operation names", () => {
    expect(ipcPath("plugin:event|listen")).toBe("/__mirelda/ipc/plugin%3Aevent%7Clisten");
    expect(ipcPath("task_control")).toBe("/__mirelda/ipc/task_control");
  });

  it("opens one event stream and delivers each event's payload", () => {
    FakeEventSource.last = null;
    const { global } = fakeBrowser(200, "");
    const t = browserTransport(global);
    const got: [string, unknown][] = [];
    const sink = (name: string, payload: unknown) => got.push([name, payload]);
    t.watch("task-progress", sink);
    const source = FakeEventSource.last as FakeEventSource | null;
    t.watch("duplicates-found", sink);
    expect(FakeEventSource.last).toBe(source);
    expect(source?.url).toBe("/__mirelda/events");
    source?.fire("message", '{"event":"task-progress","payload":{"tasks":[{"id":"import"}]}}');
    source?.fire("message", "not json");
    source?.fire("message", '{"payload":{"count":2}}');
    source?.fire("message", '{"event":"duplicates-found"}');
    expect(got).toEqual([
      ["task-progress", { tasks: [{ id: "import" }] }],
      ["duplicates-found", null],
    ]);
  });

  it("serves local files under its asset path", () => {
    expect(browserTransport(fakeBrowser(200, "").global).fileUrl("/été#1.jpg")).toBe(
      "/__mirelda/asset/%2F%C3%A9t%C3%A9%231.jpg",
    );
  });

  it("serves videos under the same asset path, whatever the page's globals hold", () => {
    const { global } = fakeBrowser(200, "");
    global.__mireldaMedia = "http://127.0.0.1:4711/0123abcd/";
    expect(browserTransport(global).videoUrl("/l/clip.mp4")).toBe("/__mirelda/asset/%2Fl%2Fclip.mp4");
  });
});
