// Smoke test of the real desktop window under a private X server: the
// window maps at its size, its page reaches `bootstrap`, and it paints.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { windowUnavailable } from "./support/paths";
import { makeSandbox, startProgram, type Running, type Sandbox } from "./support/program";
import { openSession } from "./support/session";
import {
  imageVariety,
  isViewable,
  missingXTools,
  screenshot,
  startXvfb,
  topWindows,
  type TopWindow,
  type XServer,
} from "./support/xserver";

const NOT_AVAILABLE = "Cette fonction n'est pas encore disponible.";

const unavailable = windowUnavailable();
if (unavailable) console.warn(`e2e: window smoke test skipped: ${unavailable}`);

// Polls `probe` until it gives a value, or fails with `what` after `ms`.
async function until<T>(what: string, ms: number, probe: () => T | null | undefined | false): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Whether the core's `bootstrap` is built yet, asked of the browser mode on a
// library of its own (its only visible effect is on that library's files).
async function bootstrapIsBuilt(): Promise<boolean> {
  const probe = makeSandbox();
  const serve = startProgram(["--serve"], probe.env);
  try {
    const [, url] = await serve.waitForLine(/^MIRELDA_URL=(\S+)$/, 30_000);
    const session = await openSession(url);
    const reply = (await session.call("bootstrap")) as { ok: boolean; error?: unknown };
    return !(reply.ok === false && reply.error === NOT_AVAILABLE);
  } finally {
    await serve.stop();
    probe.remove();
  }
}

describe.skipIf(unavailable !== null)("the desktop window", () => {
  let sandbox: Sandbox | undefined;
  let x: XServer | undefined;
  let program: Running | undefined;

  afterAll(async () => {
    await program?.stop();
    await x?.stop();
    sandbox?.remove();
  });

  it("maps its window, reaches bootstrap and paints its page", async ({ annotate }) => {
    const tools = missingXTools();
    if (tools) throw new Error(tools);
    const built = await bootstrapIsBuilt();

    sandbox = makeSandbox();
    // `bootstrap` reads and deletes the update notice: the file's going is
    // the sign that the window's page called it and the core answered.
    mkdirSync(sandbox.programTemp, { recursive: true, mode: 0o700 });
    const notice = join(sandbox.programTemp, "mirrelda-update-notice.txt");
    writeFileSync(notice, "0\n");

    x = await startXvfb();
    const env = { ...sandbox.env, DISPLAY: x.display, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", MIRELDA_WEB_CONSOLE: "1" };
    program = startProgram([], env);
    const running = program;
    const display = x.display;

    let main: TopWindow;
    try {
      main = await until("no window \"Mirelda\" was mapped", 30_000, () =>
        topWindows(display).find((w) => w.name === "Mirelda" && isViewable(display, w.id)),
      );
    } catch (e) {
      throw new Error(`${(e as Error).message}\n${running.output()}`);
    }
    expect([main.width, main.height]).toEqual([1280, 840]);

    if (built) {
      await until("the page did not reach bootstrap (the update notice is still there)", 30_000, () => !existsSync(notice));
    } else {
      await annotate("bootstrap is not built yet in the core: its call from the window was not checked");
    }

    // The page paints after it loaded: take shots until one is not flat.
    const shot = join(tmpdir(), "mirelda-e2e-window.png");
    const variety = await until(`the window stayed blank (last shot: ${shot})\n${running.output()}`, 30_000, () => {
      if (!screenshot(display, main.id, shot)) return null;
      const v = imageVariety(shot);
      return v.colours > 8 && v.deviation > 0.01 ? v : null;
    });
    expect(variety.colours).toBeGreaterThan(8);
    // The web view writes the page's console to the output (MIRELDA_WEB_CONSOLE):
    // a refused script, style sheet or call shows there.
    expect(running.output().match(/^CONSOLE \S+ ERROR.*$/gm) ?? []).toEqual([]);
  });
});
