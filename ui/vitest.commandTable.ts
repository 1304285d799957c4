// Global set-up of the unit tests: asks the core's build for its command
// table (tests/helpers/command_table_json prints it as JSON) and hands it to
// the test that compares the bridge with it.  A missing printer is passed on
// as the reason, so that only that test fails.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import type { CommandTableContext } from "./src/bridge/commandTableContext";

// MIRELDA_COMMAND_TABLE names another build's printer; by default the one
// that scripts/build.sh makes.
const printer =
  process.env.MIRELDA_COMMAND_TABLE || fileURLToPath(new URL("../build/tests/command_table_json", import.meta.url));

export default function setup(project: TestProject) {
  let table: CommandTableContext;
  try {
    table = { json: execFileSync(printer, { encoding: "utf8" }), error: null };
  } catch (e) {
    const why = `the core's command table could not be read from ${printer} (build the tests first): ${(e as Error).message}`;
    table = { json: null, error: why };
  }
  project.provide("commandTable", table);
}
