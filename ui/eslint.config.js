// ESLint for the interface: the recommended JavaScript and TypeScript rules
// and React's two rules of hooks, both errors: hooks called in the same order
// at every render, and complete dependency lists (a list that misses a value
// leaves a callback or an effect on stale state).  The plugin's rules for
// React Compiler are left out: the interface is not built with it.
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default defineConfig([
  globalIgnores(["dist/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // `{ left: _, ...rest }` is how a member is left out of a copy.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
    },
  },
]);
