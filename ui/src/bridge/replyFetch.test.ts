import { describe, expect, it } from "vitest";
import { limitInFlight, workerFetch, type RawReply } from "./replyFetch";

// A worker that keeps what it is sent and answers when the test says so.
function fakeWorker() {
  const sent: { id: number; path: string; body: string }[] = [];
  const worker = {
    onmessage: null as ((e: MessageEvent) => void) | null,
    onerror: null as ((e: Event) => void) | null,
    terminated: false,
    postMessage: (m: { id: number; path: string; body: string }) => sent.push(m),
    terminate() {
      this.terminated = true;
    },
  };
  const answer = (data: unknown) => worker.onmessage?.({ data } as MessageEvent);
  return { worker, sent, answer };
}

const bytes = (text: string) => new TextEncoder().encode(text).buffer;

describe("workerFetch", () => {
  it("matches each answer to its request, whatever their order, and decodes it", async () => {
    const { worker, sent, answer } = fakeWorker();
    const post = workerFetch(worker as unknown as Worker, async () => ({ status: 0, text: "fallback" }));
    const a = post("/__mirelda/ipc/snapshot", '{"view":"library"}');
    const b = post("/__mirelda/ipc/bootstrap", "{}");
    expect(sent.map((s) => [s.path, s.body])).toEqual([
      ["/__mirelda/ipc/snapshot", '{"view":"library"}'],
      ["/__mirelda/ipc/bootstrap", "{}"],
    ]);
    answer({ id: sent[1].id, status: 200, bytes: bytes('{"ok":true,"value":"Été"}') });
    answer({ id: sent[0].id, status: 403, bytes: bytes("Interdit") });
    await expect(b).resolves.toEqual({ status: 200, text: '{"ok":true,"value":"Été"}' });
    await expect(a).resolves.toEqual({ status: 403, text: "Interdit" });
  });

  it("fails a request whose fetch failed in the worker", async () => {
    const { worker, sent, answer } = fakeWorker();
    const post = workerFetch(worker as unknown as Worker, async () => ({ status: 0, text: "fallback" }));
    const a = post("/__mirelda/ipc/snapshot", "{}");
    answer({ id: sent[0].id, error: "Failed to fetch" });
    await expect(a).rejects.toThrow("Failed to fetch");
  });

  it("sends what it held, and everything after, through the page's fetch when the worker cannot start", async () => {
    const { worker } = fakeWorker();
    const direct: string[] = [];
    const post = workerFetch(worker as unknown as Worker, async (path) => {
      direct.push(path);
      return { status: 200, text: path };
    });
    const held = post("/__mirelda/ipc/bootstrap", "{}");
    worker.onerror?.(new Event("error"));
    await expect(held).resolves.toEqual({ status: 200, text: "/__mirelda/ipc/bootstrap" });
    await expect(post("/__mirelda/ipc/snapshot", "{}")).resolves.toEqual({
      status: 200,
      text: "/__mirelda/ipc/snapshot",
    });
    expect(direct).toEqual(["/__mirelda/ipc/bootstrap", "/__mirelda/ipc/snapshot"]);
    expect(worker.terminated).toBe(true);
  });
});

describe("limitInFlight", () => {
  it("holds commands beyond the limit until one answers, in order, and lets task_control through at once", async () => {
    const sent: string[] = [];
    const answers = new Map<string, (r: RawReply) => void>();
    const post = limitInFlight(
      (path) => {
        sent.push(path);
        return new Promise<RawReply>((resolve) => answers.set(path, resolve));
      },
      2,
      (path) => path.endsWith("task_control"),
    );
    const replies = ["a", "b", "c", "d"].map((n) => post(`/__mirelda/ipc/${n}`, "{}"));
    const control = post("/__mirelda/ipc/task_control", "{}");
    expect(sent).toEqual(["/__mirelda/ipc/a", "/__mirelda/ipc/b", "/__mirelda/ipc/task_control"]);
    answers.get("/__mirelda/ipc/task_control")!({ status: 200, text: "repris" });
    await expect(control).resolves.toEqual({ status: 200, text: "repris" });
    answers.get("/__mirelda/ipc/b")!({ status: 200, text: "b" });
    await expect(replies[1]).resolves.toEqual({ status: 200, text: "b" });
    expect(sent.slice(3)).toEqual(["/__mirelda/ipc/c"]);
    answers.get("/__mirelda/ipc/a")!({ status: 500, text: "a" });
    await replies[0];
    await Promise.resolve();
    expect(sent.slice(3)).toEqual(["/__mirelda/ipc/c", "/__mirelda/ipc/d"]);
  });

  it("frees its place when a command fails", async () => {
    const sent: string[] = [];
    const post = limitInFlight(
      async (path) => {
        sent.push(path);
        if (path.endsWith("a")) throw new Error("Failed to fetch");
        return { status: 200, text: path };
      },
      1,
      () => false,
    );
    const a = post("/__mirelda/ipc/a", "{}");
    const b = post("/__mirelda/ipc/b", "{}");
    await expect(a).rejects.toThrow("Failed to fetch");
    await expect(b).resolves.toEqual({ status: 200, text: "/__mirelda/ipc/b" });
    expect(sent).toEqual(["/__mirelda/ipc/a", "/__mirelda/ipc/b"]);
  });
});
