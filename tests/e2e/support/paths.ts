// Where the harness finds the program and the browser.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../../../", import.meta.url));

// MIRELDA_BIN names another build of the program; by default the one that
// scripts/build.sh makes.
export const programPath = process.env.MIRELDA_BIN || `${repoRoot}build/src/mirelda`;

export const chromiumPath = process.env.MIRELDA_CHROMIUM || "/usr/bin/chromium";

let programBytes: Buffer | null = null;

function programHas(text: string): boolean {
  programBytes ??= readFileSync(programPath);
  return programBytes.includes(text);
}

// Why the browser-mode tests cannot run, or null when they can.
export function serveUnavailable(): string | null {
  if (!existsSync(programPath)) return `the program is not built (${programPath})`;
  if (!programHas("MIRELDA_URL=")) return `${programPath} has no browser mode (--serve) yet`;
  return null;
}

// Why the desktop-window test cannot run, or null when it can.
export function windowUnavailable(): string | null {
  const serve = serveUnavailable();
  if (serve) return serve;
  if (!programHas("libwebkit2gtk-4.1")) return `${programPath} has no desktop window (WebKitGTK) yet`;
  return null;
}

// Where the tests keep what a person reviews afterwards (screenshots): the
// test command's results folder, never committed.
export function artefactPath(name: string): string {
  const dir = `${repoRoot}build/test-results`;
  mkdirSync(dir, { recursive: true });
  return `${dir}/${name}`;
}
