import { beforeEach, describe, expect, it } from "vitest";
import { installTransport, invokeCommand, listenEvent, openDialog, pickFolder, restartApp } from "./core";
import type { EventSink, Transport } from "./transport";

interface Call {
  name: string;
  args: Record<string, unknown>;
}

function fakeTransport(answer: (call: Call) => unknown = () => null) {
  const calls: Call[] = [];
  let sink: EventSink | null = null;
  const t: Transport = {
    kind: "browser",
    async invoke(name, args) {
      calls.push({ name, args });
      const a = answer({ name, args });
      if (a instanceof Error) throw a;
      return a;
    },
    fileUrl: (p) => p,
    videoUrl: (p) => p,
    watch(_e, s) {
      sink = s;
    },
  };
  return { t, calls, emit: (name: string, payload: unknown) => sink?.(name, payload) };
}

describe("listenEvent", () => {
  let fake: ReturnType<typeof fakeTransport>;
  beforeEach(() => {
    fake = fakeTransport(({ name }) => (name === "plugin:event|listen" ? 17 : null));
    installTransport(fake.t);
  });

  it("subscribes through the window layer and hands the payload in a message", async () => {
    const got: unknown[] = [];
    await listenEvent("task-progress", (m) => got.push(m));
    expect(fake.calls).toEqual([
      {
        name: "plugin:event|listen",
        args: { event: "task-progress", target: { kind: "Any" }, handler: expect.any(Number) },
      },
    ]);
    fake.emit("task-progress", { tasks: [] });
    fake.emit("thumb-ready", { id: 1, path: "/p" });
    expect(got).toEqual([{ event: "task-progress", id: 17, payload: { tasks: [] } }]);
  });

  it("stops delivering first, then unsubscribes with the event id", async () => {
    const got: unknown[] = [];
    const unlisten = await listenEvent("faces-progress", (m) => got.push(m.payload));
    await unlisten();
    fake.emit("faces-progress", { done: 1, total: 2, running: true });
    expect(got).toEqual([]);
    expect(fake.calls[1]).toEqual({ name: "plugin:event|unlisten", args: { event: "faces-progress", eventId: 17 } });
  });

  it("fails when the subscription is refused and keeps no handler", async () => {
    const refused = fakeTransport(({ name }) => (name === "plugin:event|listen" ? new Error("not allowed") : null));
    installTransport(refused.t);
    const got: unknown[] = [];
    await expect(listenEvent("thumb-ready", (m) => got.push(m))).rejects.toThrow("not allowed");
    refused.emit("thumb-ready", { id: 1, path: "/p" });
    expect(got).toEqual([]);
  });
});

describe("window-layer operations", () => {
  it.each([
    ["a chosen folder", "/home/anne/Photos", "/home/anne/Photos"],
    ["a cancelled dialog", null, null],
    ["a list", ["/a", "/b"], null],
    ["a number", 3, null],
  ])("pickFolder with %s", async (_name, answer, expected) => {
    const fake = fakeTransport(() => answer);
    installTransport(fake.t);
    await expect(pickFolder("Dossier de la bibliothèque")).resolves.toBe(expected);
    expect(fake.calls).toEqual([
      {
        name: "plugin:dialog|open",
        args: { options: { directory: true, multiple: false, title: "Dossier de la bibliothèque" } },
      },
    ]);
  });

  it("freezes the dialog options before sending them", async () => {
    const fake = fakeTransport();
    installTransport(fake.t);
    await openDialog({ directory: true });
    expect(Object.isFrozen(fake.calls[0].args.options)).toBe(true);
  });

  it("restarts without arguments", async () => {
    const fake = fakeTransport();
    installTransport(fake.t);
    await restartApp();
    expect(fake.calls).toEqual([{ name: "plugin:process|restart", args: {} }]);
  });

  it("sends an empty object for a command without arguments", async () => {
    const fake = fakeTransport();
    installTransport(fake.t);
    await invokeCommand("bootstrap");
    expect(fake.calls).toEqual([{ name: "bootstrap", args: {} }]);
  });
});
