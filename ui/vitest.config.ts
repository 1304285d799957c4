// Unit tests of the interface: its pure helpers, and its screens rendered
// into a simulated page (files *.test.tsx, which name the happy-dom
// environment themselves).  No browser, no program; the core's command table
// comes from a small printer of the build.
import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // The command table of the core's build, for the bridge's comparison with it.
    globalSetup: ["vitest.commandTable.ts"],
  },
});
