// The interface's benchmark (bench/ui_bench.ts): the real program on a
// generated library of 100,000 items, in Debian's Chromium.  It prints
// figures; the test command never runs it.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

export default defineConfig({
  root: here("../bench"),
  resolve: {
    alias: { "playwright-core": here("node_modules/playwright-core/index.mjs") },
  },
  test: {
    include: ["ui_bench.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 60_000,
  },
});
