// Smoke test of the real desktop window under a private X server: the
// window maps at its size, its page reaches `bootstrap`, and it paints the
// library with its thumbnails (and, once the core makes previews, the viewer).
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { missingMediaTools, sampleLibrary, writeSamples } from "./support/media";
import { artefactPath, windowUnavailable } from "./support/paths";
import { makeSandbox, startProgram, type Running, type Sandbox } from "./support/program";
import { openSession } from "./support/session";
import {
  imageVariety,
  isViewable,
  missingXTools,
  regionVariety,
  screenshot,
  startXvfb,
  topWindows,
  type TopWindow,
  type XServer,
} from "./support/xserver";

const NOT_AVAILABLE = "Cette fonction n'est pas encore disponible.";

const unavailable = windowUnavailable() ?? missingMediaTools();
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

// Whether the core answers a command yet, asked of the browser mode on a
// library of its own.
async function commandIsBuilt(name: string, args: Record<string, unknown>): Promise<boolean> {
  const probe = makeSandbox();
  const serve = startProgram(["--serve"], probe.env);
  try {
    const [, url] = await serve.waitForLine(/^MIRELDA_URL=(\S+)$/, 30_000);
    const session = await openSession(url);
    const reply = (await session.call(name, args)) as { ok: boolean; error?: unknown };
    return !(reply.ok === false && reply.error === NOT_AVAILABLE);
  } finally {
    await serve.stop();
    probe.remove();
  }
}

// Where the page puts things in the 1280 x 840 window: the inside of the
// first cell of the day grid (sidebar 248 px, then 18 px; header, level bar
// and the first day's header above it), and a piece of the sidebar.
const FIRST_CELL = { x: 286, y: 200, width: 140, height: 140 };
const SIDEBAR = { x: 20, y: 300, width: 200, height: 200 };

describe.skipIf(unavailable !== null)("the desktop window", () => {
  let sandbox: Sandbox | undefined;
  let x: XServer | undefined;
  let program: Running | undefined;

  afterAll(async () => {
    await program?.stop();
    await x?.stop();
    sandbox?.remove();
  });

  // Starts the program in the window on the seeded library and waits for
  // its main window.
  async function openWindow(extra: NodeJS.ProcessEnv): Promise<{ running: Running; main: TopWindow }> {
    const display = x!.display;
    const env = {
      ...sandbox!.env,
      DISPLAY: display,
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      MIRELDA_WEB_CONSOLE: "1",
      MIRELDA_SEED: join(sandbox!.root, "samples"),
      MIRELDA_SEED_LAYOUT: "demo",
      ...extra,
    };
    const running = startProgram([], env);
    program = running;
    try {
      const main = await until("no window \"Mirelda\" was mapped", 60_000, () =>
        topWindows(display).find((w) => w.name === "Mirelda" && isViewable(display, w.id)),
      );
      return { running, main };
    } catch (e) {
      throw new Error(`${(e as Error).message}\n${running.output()}`);
    }
  }

  it("maps its window, reaches bootstrap and shows the library with its thumbnails", async ({ annotate }) => {
    const tools = missingXTools();
    if (tools) throw new Error(tools);
    const previewBuilt = await commandIsBuilt("preview_file", { id: 1 });

    sandbox = makeSandbox();
    writeSamples(join(sandbox.root, "samples"), sampleLibrary);
    // `bootstrap` reads and deletes the update notice: the file's going is
    // the sign that the window's page called it and the core answered.
    mkdirSync(sandbox.programTemp, { recursive: true, mode: 0o700 });
    const notice = join(sandbox.programTemp, "mirrelda-update-notice.txt");
    writeFileSync(notice, "0\n");

    x = await startXvfb();
    const display = x.display;
    const { running, main } = await openWindow({});
    expect([main.width, main.height]).toEqual([1280, 840]);
    await until("the page did not reach bootstrap (the update notice is still there)", 30_000, () => !existsSync(notice));

    // The first cell shows its thumbnail (a plasma picture), not the flat
    // placeholder: take shots until it does.
    const shot = join(tmpdir(), "mirelda-e2e-window.png");
    await until(`the first cell showed no thumbnail (last shot: ${shot})\n${running.output()}`, 30_000, () => {
      if (!screenshot(display, main.id, shot)) return null;
      const { x: cx, y: cy, width, height } = FIRST_CELL;
      const v = regionVariety(shot, cx, cy, width, height);
      return v.colours > 500 && v.deviation > 0.05;
    });
    expect(imageVariety(shot).colours).toBeGreaterThan(500);
    copyFileSync(shot, artefactPath("e2e-window-library.png"));
    // The web view writes the page's console to the output (MIRELDA_WEB_CONSOLE):
    // a refused script, style sheet or call shows there.
    expect(running.output().match(/^CONSOLE \S+ ERROR.*$/gm) ?? []).toEqual([]);
    await running.stop();

    if (!previewBuilt) {
      await annotate("the core has no preview_file yet: the viewer in the window was not checked");
      return;
    }
    // The viewer over the same library, opened at start on the first item:
    // the dark backdrop over the sidebar, the photo in the middle.
    const viewer = await openWindow({ MIRELDA_OPEN: "preview" });
    const viewerShot = join(tmpdir(), "mirelda-e2e-window-viewer.png");
    await until(`the viewer did not show (last shot: ${viewerShot})\n${viewer.running.output()}`, 30_000, () => {
      if (!screenshot(display, viewer.main.id, viewerShot)) return null;
      const side = regionVariety(viewerShot, SIDEBAR.x, SIDEBAR.y, SIDEBAR.width, SIDEBAR.height);
      const photo = regionVariety(viewerShot, 560, 340, 160, 160);
      return side.mean < 0.2 && photo.colours > 500;
    });
    copyFileSync(viewerShot, artefactPath("e2e-window-viewer.png"));
    expect(viewer.running.output().match(/^CONSOLE \S+ ERROR.*$/gm) ?? []).toEqual([]);
  });
});
