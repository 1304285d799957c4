// Smoke test of the real desktop window under a private X server: the
// window maps at its size, its page reaches `bootstrap`, and it paints the
// library with its thumbnails (and, once the core makes previews, the viewer
// with a photo, and with a video that plays).
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { missingMediaTools, sampleLibrary, writeSamples, writeTurningClip } from "./support/media";
import { artefactPath, windowUnavailable } from "./support/paths";
import { makeSandbox, startProgram, type Running, type Sandbox } from "./support/program";
import { openSession } from "./support/session";
import {
  imageVariety,
  isViewable,
  missingXTools,
  regionChange,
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

// Polls `probe` until it gives a value, or fails with `what` after `ms`
// (a function is asked at that moment, so that it can tell what the program
// wrote meanwhile).
async function until<T>(
  what: string | (() => string),
  ms: number,
  probe: () => T | null | undefined | false,
): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${typeof what === "function" ? what() : what} within ${ms} ms`);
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
// The upper middle of a 640 x 480 video in the viewer's stage, clear of the
// player's controls along its foot.
const VIDEO_PICTURE = { x: 480, y: 200, width: 320, height: 160 };

describe.skipIf(unavailable !== null)("the desktop window", () => {
  const sandboxes: Sandbox[] = [];
  let x: XServer | undefined;
  let program: Running | undefined;

  afterAll(async () => {
    await program?.stop();
    await x?.stop();
    sandboxes.forEach((s) => s.remove());
  });

  let previewAnswers: Promise<boolean> | undefined;
  const previewIsBuilt = () => (previewAnswers ??= commandIsBuilt("preview_file", { id: 1 }));

  // A library of its own whose samples folder the first start imports.
  function newSandbox(): Sandbox {
    const sandbox = makeSandbox();
    sandboxes.push(sandbox);
    return sandbox;
  }

  async function xDisplay(): Promise<string> {
    const tools = missingXTools();
    if (tools) throw new Error(tools);
    x ??= await startXvfb();
    return x.display;
  }

  // Starts the program in the window on the sandbox's seeded library and
  // waits for its main window.
  async function openWindow(sandbox: Sandbox, extra: NodeJS.ProcessEnv): Promise<{ running: Running; main: TopWindow }> {
    const display = x!.display;
    const env = {
      ...sandbox.env,
      DISPLAY: display,
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      MIRELDA_WEB_CONSOLE: "1",
      MIRELDA_SEED: join(sandbox.root, "samples"),
      MIRELDA_SEED_LAYOUT: "demo",
      ...extra,
    };
    await program?.stop();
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
    const display = await xDisplay();
    const previewBuilt = await previewIsBuilt();

    const sandbox = newSandbox();
    writeSamples(join(sandbox.root, "samples"), sampleLibrary);
    // `bootstrap` reads and deletes the update notice: the file's going is
    // the sign that the window's page called it and the core answered.
    mkdirSync(sandbox.programTemp, { recursive: true, mode: 0o700 });
    const notice = join(sandbox.programTemp, "mirrelda-update-notice.txt");
    writeFileSync(notice, "0\n");

    const { running, main } = await openWindow(sandbox, {});
    expect([main.width, main.height]).toEqual([1280, 840]);
    await until("the page did not reach bootstrap (the update notice is still there)", 30_000, () => !existsSync(notice));

    // The first cell shows its thumbnail (a plasma picture), not the flat
    // placeholder: take shots until it does.
    const shot = join(tmpdir(), "mirelda-e2e-window.png");
    await until(() => `the first cell showed no thumbnail (last shot: ${shot})\n${running.output()}`, 30_000, () => {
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
    const viewer = await openWindow(sandbox, { MIRELDA_OPEN: "preview" });
    const viewerShot = join(tmpdir(), "mirelda-e2e-window-viewer.png");
    await until(() => `the viewer did not show (last shot: ${viewerShot})\n${viewer.running.output()}`, 30_000, () => {
      if (!screenshot(display, viewer.main.id, viewerShot)) return null;
      const side = regionVariety(viewerShot, SIDEBAR.x, SIDEBAR.y, SIDEBAR.width, SIDEBAR.height);
      const photo = regionVariety(viewerShot, 560, 340, 160, 160);
      return side.mean < 0.2 && photo.colours > 500;
    });
    copyFileSync(viewerShot, artefactPath("e2e-window-viewer.png"));
    expect(viewer.running.output().match(/^CONSOLE \S+ ERROR.*$/gm) ?? []).toEqual([]);
  });

  // A clip imported into the library, opened in the viewer at start: the
  // player must read it (WebKitGTK hands its address to GStreamer, which
  // reads the window's loopback media route but not asset://) and decode it
  // (GStreamer's demuxers and H.264 decoder), so the stage shows its
  // picture, and play it, so the picture moves on with its time.
  it("plays a video in the viewer", async ({ annotate }) => {
    const display = await xDisplay();
    if (!(await previewIsBuilt())) {
      await annotate("the core has no preview_file yet: the video in the window was not checked");
      return;
    }
    const sandbox = newSandbox();
    mkdirSync(join(sandbox.root, "samples"));
    // Long enough to be still playing when a loaded machine takes its shots.
    writeTurningClip(join(sandbox.root, "samples", "essai.mp4"), 20, "2026-10-19T18:40:00");

    const { running, main } = await openWindow(sandbox, { MIRELDA_OPEN: "preview" });
    const { x: vx, y: vy, width, height } = VIDEO_PICTURE;
    const shot = (n: number) => join(tmpdir(), `mirelda-e2e-window-video-${n}.png`);
    await until(() => `the video showed no picture (last shot: ${shot(1)})\n${running.output()}`, 30_000, () => {
      if (!screenshot(display, main.id, shot(1))) return null;
      // The clip's flat colour bars against the dark, nearly even backdrop
      // that shows until the video has a picture.
      return regionVariety(shot(1), vx, vy, width, height).deviation > 0.2;
    });
    // Its turning hues change every pixel: a second look a moment later finds
    // most of them changed while it plays, none when it stands still.
    await new Promise((r) => setTimeout(r, 1000));
    expect(screenshot(display, main.id, shot(2))).toBe(true);
    copyFileSync(shot(2), artefactPath("e2e-window-video.png"));
    const changed = regionChange(shot(1), shot(2), vx, vy, width, height);
    expect(changed, `the video did not play (shots: ${shot(1)}, ${shot(2)})\n${running.output()}`).toBeGreaterThan(
      (width * height) / 3,
    );
    expect(running.output().match(/^CONSOLE \S+ ERROR.*$/gm) ?? []).toEqual([]);
  });
});
