// The page of the program in browser mode, as the end-to-end tests drive
// it: starting the program on a sandbox's library and opening its page, and
// what the tests read of the page and of the library folder.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import type { Browser } from "./browser";
import { startProgram, type Sandbox } from "./program";

export const NOT_AVAILABLE = "Cette fonction n'est pas encore disponible.";

// Starts the program in browser mode on the sandbox's library (seeded from
// `samples`, when given, at its first start, with the demo layout unless
// `env` says otherwise) and opens its page once the first view is shown.
export async function openLibrary(browser: Browser, sandbox: Sandbox, samples?: string, env: NodeJS.ProcessEnv = {}) {
  const seed = samples === undefined ? {} : { MIRELDA_SEED: samples, MIRELDA_SEED_LAYOUT: "demo" };
  const program = startProgram(["--serve"], { ...sandbox.env, ...seed, ...env });
  const [, url] = await program.waitForLine(/^MIRELDA_URL=(\S+)$/, 60_000);
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  await page.locator(".count-line").filter({ hasNotText: "Chargement…" }).waitFor({ timeout: 30_000 });
  return { program, page, errors };
}

// Whether the core answers a command yet, asked by the page itself.
export async function commandBuilt(page: Page, name: string, args: object): Promise<boolean> {
  const reply = await callCommand(page, name, args);
  return !(reply.ok === false && reply.error === NOT_AVAILABLE);
}

// A command's envelope, asked by the page with its session.
export function callCommand(page: Page, name: string, args: object): Promise<{ ok: boolean; value?: unknown; error?: string }> {
  return page.evaluate(
    async ([n, a]) => (await fetch(`/__mirelda/ipc/${n}`, { method: "POST", body: JSON.stringify(a) })).json(),
    [name, args] as const,
  );
}

// A person of the Snapshot's people list.
export interface Person {
  id: number;
  name: string;
  count: number;
  hidden: boolean;
  cover: string | null;
}

export const navCount = (page: Page, label: string) =>
  page.locator(".nav-btn", { hasText: label }).locator(".nav-count").textContent();

export async function cellIds(page: Page, which = ".cell"): Promise<number[]> {
  return page.$$eval(which, (cells) => cells.map((c) => Number((c as HTMLElement).dataset.id)));
}

export const cell = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

export const countLine = (page: Page) => page.getByTestId("count-line").textContent();

// Every file of the library folder with this name (the data folder included).
export function filesNamed(root: string, name: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (entry === name) found.push(path);
    }
  };
  walk(root);
  return found;
}
