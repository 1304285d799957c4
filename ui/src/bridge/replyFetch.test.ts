import { describe, expect, it } from "vitest";
import { workerFetch } from "./replyFetch";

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
    await expect(post("/__mirelda/ipc/snapshot", "{}")).resolves.toEqual({ status: 200, text: "/__mirelda/ipc/snapshot" });
    expect(direct).toEqual(["/__mirelda/ipc/bootstrap", "/__mirelda/ipc/snapshot"]);
    expect(worker.terminated).toBe(true);
  });
});
