// What the unit tests' global set-up (vitest.commandTable.ts) hands to the
// test that compares the bridge with the core: the core's command table as
// the JSON text its build prints, or why it could not be read.
// (The type-only import loads vitest's declarations, which the augmentation below extends.)
import type {} from "vitest";

export interface CommandTableContext {
  json: string | null;
  error: string | null;
}

declare module "vitest" {
  export interface ProvidedContext {
    commandTable: CommandTableContext;
  }
}
