// The interface on a library of 100,000 items, in Debian's Chromium against
// `mirelda --serve`: prints the time from navigation to the first
// thumbnails, where the time of the start goes (the core's answer, its
// transfer, JSON.parse, the interface), the round trip of a view switch, the
// longest main-thread task and frame while scrolling to the end, and the
// number of cells in the page.  Figures only: nothing here passes or fails
// on time, and the test command never runs it.  The CMake target
// ui_bench_run builds the program and bench/ui_library.cpp, which makes the
// library, and runs it:
//   cd ui && npx vitest run --config vitest.bench.config.ts
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { launchBrowser } from "../tests/e2e/support/browser";
import { repoRoot } from "../tests/e2e/support/paths";
import { makeSandbox, startProgram } from "../tests/e2e/support/program";

const makeLibrary = process.env.MIRELDA_UI_LIBRARY || `${repoRoot}build/bench/ui_library`;
const SWITCHES = 5;
const SCROLL_STEPS = 200;

declare global {
  interface Window {
    __bench: { firstCells: number | null; firstThumb: number | null; longTasks: { start: number; duration: number }[] };
  }
}

const ms = (v: number) => `${v.toFixed(0)} ms`;
const mb = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MB`;

it("prints the interface's figures on 100,000 items", async () => {
  const sandbox = makeSandbox();
  const made = spawnSync(makeLibrary, [sandbox.library], { stdio: "inherit" });
  expect(made.status, `${makeLibrary} made no library`).toBe(0);
  // The bench measures the view, not the face analysis: faces off.
  const settings = {
    libraryPath: sandbox.library,
    thumbPx: 180,
    faces: "off",
    askEmptyFolder: true,
    backupPath: "",
    backupMirror: false,
    backupAt: "",
  };
  writeFileSync(sandbox.env.MIRRELDA_GLOBAL_CONFIG!, JSON.stringify(settings, null, 2));
  const program = startProgram(["--serve"], sandbox.env);
  const browser = await launchBrowser();
  try {
    const [, url] = await program.waitForLine(/^MIRELDA_URL=(\S+)$/, 120_000);
    const page: Page = await browser.context.newPage();
    await measure(page, url);
  } finally {
    await browser.close();
    await program.stop();
    sandbox.remove();
  }
});

interface Reply {
  name: string;
  timing: ReturnType<import("playwright-core").Request["timing"]>;
}

async function measure(page: Page, url: string) {
  // Watches, from the very start of the page: long tasks, and the frame at
  // which the first cells and the first loaded thumbnail show.
  await page.addInitScript(() => {
    const b: Window["__bench"] = (window.__bench = { firstCells: null, firstThumb: null, longTasks: [] });
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) b.longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask", buffered: true });
    const watch = () => {
      if (b.firstCells === null && document.querySelector(".cell")) b.firstCells = performance.now();
      const img = document.querySelector<HTMLImageElement>(".cell img");
      if (img && img.complete && img.naturalWidth > 0) b.firstThumb = performance.now();
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });

  // The command replies of the page, with their timing (the requests come
  // from the page's worker, which the page's own resource timing leaves out).
  const replies: Reply[] = [];
  page.on("requestfinished", (request) => {
    const m = request.url().match(/\/__mirelda\/ipc\/(\w+)$/);
    if (m) replies.push({ name: m[1], timing: request.timing() });
  });
  const lastReply = (name: string) => [...replies].reverse().find((r) => r.name === name);

  await page.goto(url);
  await page.waitForFunction(() => window.__bench.firstThumb !== null, undefined, { timeout: 120_000 });
  const start = await page.evaluate(() => {
    const b = window.__bench;
    return {
      firstCells: b.firstCells ?? NaN,
      firstThumb: b.firstThumb ?? NaN,
      longest: Math.max(0, ...b.longTasks.map((t) => t.duration)),
      longCount: b.longTasks.length,
      origin: performance.timeOrigin,
      items: document.querySelector(".nav-count")?.textContent,
    };
  });

  // JSON.parse of the library's Snapshot on its own, best of three.
  const parse = await page.evaluate(async () => {
    const body = JSON.stringify({ view: "library" });
    const text = await (await fetch("/__mirelda/ipc/snapshot", { method: "POST", body })).text();
    let best = Infinity;
    for (let i = 0; i < 3; i++) {
      const t = performance.now();
      JSON.parse(text);
      best = Math.min(best, performance.now() - t);
    }
    return { best, bytes: text.length };
  });

  console.log(`\nlibrary of ${start.items} items, Snapshot of ${mb(parse.bytes)}, window 1280 x 840\n`);
  console.log("opening the page (times from the start of navigation):");
  const boot = lastReply("bootstrap")?.timing;
  if (boot && boot.responseEnd > 0) {
    // Playwright's times count from the request's start, in wall-clock ms.
    const sent = boot.startTime - start.origin;
    console.log(`  bootstrap sent at            ${ms(sent)}`);
    console.log(`  core's answer (query + JSON) ${ms(boot.responseStart - boot.requestStart)}`);
    console.log(`  transfer                     ${ms(boot.responseEnd - boot.responseStart)}`);
    console.log(`  JSON.parse of the Snapshot   ${ms(parse.best)} (measured apart)`);
    console.log(`  interface until first cells  ${ms(start.firstCells - sent - boot.responseEnd - parse.best)}`);
  }
  console.log(`  first cells shown at         ${ms(start.firstCells)}`);
  console.log(`  first thumbnail shown at     ${ms(start.firstThumb)}`);
  console.log(`  longest task while opening   ${ms(start.longest)} (${start.longCount} tasks over 50 ms)`);

  // View switches: the inbox, then the library again, each timed from the
  // click to the frame that shows its grid.
  const switchTo = async (label: string) => {
    const total = await page.evaluate(async (name) => {
      const buttons = [...document.querySelectorAll<HTMLButtonElement>(".nav-btn")];
      const button = buttons.find((b) => b.textContent?.includes(name))!;
      const line = document.querySelector(".count-line")!;
      const t0 = performance.now();
      button.click();
      // Loading, then the new view's count and grid.
      let loading = false;
      await new Promise<void>((resolve) => {
        const check = () => {
          if (line.textContent === "Chargement…") loading = true;
          if (loading && line.textContent !== "Chargement…" && document.querySelector(".cell")) resolve();
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
      await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - t0;
    }, label);
    await page.waitForTimeout(50);
    const t = lastReply("snapshot")?.timing;
    const known = t !== undefined && t.responseEnd > 0;
    return {
      total,
      core: known ? t.responseStart - t.requestStart : NaN,
      transfer: known ? t.responseEnd - t.responseStart : NaN,
    };
  };
  const rounds = [];
  for (let i = 0; i < SWITCHES; i++) {
    await switchTo("À trier");
    rounds.push(await switchTo("Bibliothèque"));
  }
  rounds.sort((a, b) => a.total - b.total);
  const median = rounds[Math.floor(rounds.length / 2)];
  console.log(`\nswitch from the inbox to the library (${SWITCHES} times; median, best):`);
  console.log(`  click to grid shown          ${ms(median.total)}, ${ms(rounds[0].total)}`);
  console.log(`  of which the core's answer   ${ms(median.core)}`);
  console.log(`  of which the transfer        ${ms(median.transfer)}`);
  console.log(`  of which parse and interface ${ms(median.total - median.core - median.transfer)}`);

  // Scrolling to the end in jumps of a screen or more, one per frame: the
  // worst case for the rows that come and go.
  const scroll = await page.evaluate(async (steps) => {
    const b = window.__bench;
    b.longTasks = [];
    const grid = document.querySelector<HTMLElement>(".grid-scroll")!;
    let longestFrame = 0;
    let most = 0;
    let last = performance.now();
    const frame = () =>
      new Promise<void>((r) =>
        requestAnimationFrame(() => {
          const now = performance.now();
          longestFrame = Math.max(longestFrame, now - last);
          last = now;
          r();
        }),
      );
    await frame();
    for (let i = 1; i <= steps; i++) {
      grid.scrollTop = ((grid.scrollHeight - grid.clientHeight) * i) / steps;
      await frame();
      most = Math.max(most, document.querySelectorAll(".cell").length);
    }
    await new Promise((r) => setTimeout(r, 1000));
    return {
      longestFrame,
      longestTask: Math.max(0, ...b.longTasks.map((t) => t.duration)),
      longCount: b.longTasks.length,
      most,
      cells: document.querySelectorAll(".cell").length,
      atEnd: grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1,
    };
  }, SCROLL_STEPS);
  // The thumbnails of the end arrive.
  const t0 = Date.now();
  await page.waitForFunction(() => {
    const cells = document.querySelectorAll(".cell");
    const images = [...document.querySelectorAll<HTMLImageElement>(".cell img")];
    return cells.length > 0 && images.filter((i) => i.complete && i.naturalWidth > 0).length === cells.length;
  }, undefined, { timeout: 60_000 });
  console.log(`\nscrolling to the end in ${SCROLL_STEPS} jumps, one per frame:`);
  console.log(`  longest task                 ${ms(scroll.longestTask)} (${scroll.longCount} tasks over 50 ms)`);
  console.log(`  longest frame                ${ms(scroll.longestFrame)}`);
  console.log(`  cells in the page            ${scroll.cells} at the end, at most ${scroll.most}`);
  console.log(`  thumbnails of the end shown  ${ms(Date.now() - t0)} after the last jump's second`);
  if (!scroll.atEnd) console.log("  (the grid did not reach its end)");
}
