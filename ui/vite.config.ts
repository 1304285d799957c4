// Builds the interface into dist/ (index.html + assets/), which the program
// embeds.  The page is always served from the root of its own origin.
import { defineConfig } from "vite";

export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    // One script and one style sheet, as the program embeds them.
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
});
