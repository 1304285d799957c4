// The bridge against the core: every wrapper sends a command of the core's
// command table with exactly the argument keys its handler reads, with
// values of the types it reads them as.  The table comes from the core's
// build (vitest.commandTable.ts), not from a copy kept here.
import { describe, expect, inject, it } from "vitest";
import * as c from "./commands";
import { sampleCalls } from "./commandSamples";
import "./commandTableContext";
import { installTransport } from "./core";

interface TableArg {
  key: string;
  type: "id" | "id list" | "text" | "optional text" | "text list" | "boolean" | "size";
}
interface TableCommand {
  name: string;
  kind: string;
  args: TableArg[];
}

// The commands the interface never calls.
const NEVER_CALLED = ["delete_folder", "ensure_thumbs", "prewarm_thumbs"];

function coreTable(): Map<string, TableCommand> {
  const { json, error } = inject("commandTable");
  if (json === null) throw new Error(error ?? "no command table");
  const commands = JSON.parse(json) as TableCommand[];
  return new Map(commands.map((command) => [command.name, command]));
}

// What each wrapper sends, called with a placeholder for every parameter.
async function sentByEachWrapper(): Promise<Map<string, { name: string; keys: string[] }>> {
  const sent = new Map<string, { name: string; keys: string[] }>();
  for (const [wrapper, fn] of Object.entries(c)) {
    const calls: { name: string; keys: string[] }[] = [];
    installTransport({
      kind: "browser",
      invoke: async (name, args) => {
        calls.push({ name, keys: Object.keys(args) });
        return null;
      },
      fileUrl: (p) => p,
      videoUrl: (p) => p,
      watch: () => undefined,
    });
    const params = Array.from({ length: fn.length }, (_, i) => `argument ${i}`);
    await (fn as (...a: unknown[]) => Promise<unknown>)(...params);
    expect(calls, `${wrapper} makes one call`).toHaveLength(1);
    sent.set(wrapper, calls[0]);
  }
  return sent;
}

function hasType(value: unknown, type: TableArg["type"]): boolean {
  const id = (v: unknown) => Number.isSafeInteger(v);
  switch (type) {
    case "id":
      return id(value);
    case "id list":
      return Array.isArray(value) && value.every(id);
    case "text":
      return typeof value === "string";
    case "optional text":
      return value === null || typeof value === "string";
    case "text list":
      return Array.isArray(value) && value.every((v) => typeof v === "string");
    case "boolean":
      return typeof value === "boolean";
    case "size":
      return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 4294967295;
  }
}

describe("the bridge and the core's command table", () => {
  it("has a wrapper for every command the interface calls, and none for the others", async () => {
    const table = coreTable();
    expect(table.size).toBe(47);
    const sent = await sentByEachWrapper();
    expect(sent.size).toBe(Object.keys(c).length);
    const called = [...new Set([...sent.values()].map((s) => s.name))].sort();
    const expected = [...table.keys()].filter((name) => !NEVER_CALLED.includes(name)).sort();
    expect(called).toEqual(expected);
    for (const name of NEVER_CALLED) expect(table.has(name)).toBe(true);
  });

  it("sends the argument keys that each command's handler reads", async () => {
    const table = coreTable();
    for (const [wrapper, { name, keys }] of await sentByEachWrapper()) {
      const command = table.get(name);
      expect(command, `${wrapper} sends ${name}`).toBeDefined();
      expect([...keys].sort(), `${wrapper} → ${name}`).toEqual(command!.args.map((a) => a.key).sort());
    }
  });

  it.each(sampleCalls)("%s sends values of the types the core reads", (_wrapper, _call, name, args) => {
    const command = coreTable().get(name);
    expect(command).toBeDefined();
    for (const arg of command!.args) {
      expect(hasType(args[arg.key], arg.type), `${arg.key}: ${JSON.stringify(args[arg.key])} as ${arg.type}`).toBe(
        true,
      );
    }
  });
});
