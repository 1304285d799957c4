// The end-to-end tests of tests/e2e: the real program (browser mode and the
// desktop window under Xvfb) driven through Debian's Chromium.  They live
// beside the other tests of the repository and take their packages from here.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

export default defineConfig({
  root: here("../tests/e2e"),
  resolve: {
    alias: { "playwright-core": here("node_modules/playwright-core/index.mjs") },
  },
  test: {
    include: ["**/*.e2e.ts"],
    environment: "node",
    // One program and one browser at a time: the tests start real processes.
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 60_000,
  },
});
