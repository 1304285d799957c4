import { describe, expect, it } from "vitest";
import * as c from "./commands";
import { sampleCalls as cases } from "./commandSamples";
import { installTransport } from "./core";
import type { Transport } from "./transport";
import { viewKeyOf } from "./viewKey";
import { duplicateCountOf, taskListOf } from "./events";

function record() {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const t: Transport = {
    kind: "browser",
    invoke: async (name, args) => {
      calls.push({ name, args });
      return null;
    },
    fileUrl: (p) => p,
    videoUrl: (p) => p,
    watch: () => undefined,
  };
  installTransport(t);
  return calls;
}

describe("command wrappers", () => {
  it.each(cases)("%s", async (_name, call, command, args) => {
    const calls = record();
    await call();
    expect(calls).toEqual([{ name: command, args }]);
    // Compared as JSON text too: a null parent is sent, not left out.
    expect(JSON.stringify(calls[0].args)).toBe(JSON.stringify(args));
  });

  it("covers the 44 commands the interface calls, and not the three it never calls", () => {
    const names = new Set(cases.map((k) => k[2]));
    expect(names.size).toBe(44);
    for (const never of ["delete_folder", "ensure_thumbs", "prewarm_thumbs"]) expect(names.has(never)).toBe(false);
    expect(Object.keys(c)).toHaveLength(44);
  });

  it("passes a failure on unchanged", async () => {
    installTransport({
      kind: "browser",
      invoke: () => Promise.reject("Un import est déjà en cours."),
      fileUrl: (p) => p,
      videoUrl: (p) => p,
      watch: () => undefined,
    });
    await expect(c.importFolder("/x")).rejects.toBe("Un import est déjà en cours.");
  });
});

describe("viewKeyOf", () => {
  it.each([
    [{ type: "library" }, "library"],
    [{ type: "inbox" }, "inbox"],
    [{ type: "trash" }, "trash"],
    [{ type: "faces" }, "faces"],
    [{ type: "duplicates" }, "duplicates"],
    [{ type: "folder", name: "Vacances/Italie" }, "folder:Vacances/Italie"],
    [{ type: "person", name: "Sans correspondance", id: 0 }, "person:0"],
    [{ type: "person", name: "Anne", id: 42 }, "person:42"],
  ] as const)("%j", (view, key) => {
    expect(viewKeyOf(view)).toBe(key);
  });
});

describe("event adapters", () => {
  it.each([
    [{ count: 3 }, 3],
    [{ count: null }, 0],
    [{}, 0],
    [null, 0],
  ])("duplicates-found %j", (payload, count) => {
    expect(duplicateCountOf(payload)).toBe(count);
  });

  it("task-progress passes the list itself", () => {
    const tasks = [{ id: "import", label: "Import", done: 1, total: 4, ratio: 0.25, paused: false }];
    expect(taskListOf({ tasks })).toBe(tasks);
    expect(taskListOf({})).toEqual([]);
  });
});
