// The library as a person sees it in browser mode: the real program on a
// seeded library (demo layout: folders and a trash), Chromium on its page.
import { existsSync, unlinkSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { missingMediaTools, sampleLibrary, writeSamples } from "./support/media";
import { cell, cellIds, commandBuilt, filesNamed, navCount, openLibrary } from "./support/page";
import { artefactPath, serveUnavailable } from "./support/paths";
import { makeSandbox, type Running, type Sandbox } from "./support/program";

const unavailable = serveUnavailable() ?? missingMediaTools();
if (unavailable) console.warn(`e2e: library tests skipped: ${unavailable}`);

async function thumbnailsShown(page: Page) {
  await page.waitForFunction(() => {
    const cells = [...document.querySelectorAll(".cell")];
    const images = [...document.querySelectorAll<HTMLImageElement>(".cell img")];
    return cells.length > 0 && images.length === cells.length && images.every((i) => i.complete && i.naturalWidth > 0);
  }, undefined, { timeout: 30_000 });
}

describe.skipIf(unavailable !== null)("the library in browser mode", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let errors: string[];
  let previewBuilt = false;

  beforeAll(async () => {
    sandbox = makeSandbox();
    const samples = join(sandbox.root, "samples");
    writeSamples(samples, sampleLibrary);
    browser = await launchBrowser();
    ({ program, page, errors } = await openLibrary(browser, sandbox, samples));
    previewBuilt = await commandBuilt(page, "preview_file", { id: 1 });
    if (!previewBuilt) console.warn("e2e: the core has no preview_file yet: the viewer's tests are skipped");
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  it("shows the sidebar counts, the title, the count line and the French day headers", async () => {
    await expect(navCount(page, "Bibliothèque")).resolves.toBe("19");
    await expect(navCount(page, "À trier")).resolves.toBe("12");
    await expect(navCount(page, "Corbeille")).resolves.toBe("2");
    await expect(navCount(page, "Visages")).resolves.toBe("0");
    await expect(page.locator(".nav-btn.active").textContent()).resolves.toContain("Bibliothèque");
    await expect(page.locator("h1").textContent()).resolves.toBe("Bibliothèque");
    await expect(page.getByTestId("count-line").textContent()).resolves.toBe("19 éléments");
    const headers = await page.locator(".day-header").allTextContents();
    expect(headers.slice(0, 3)).toEqual(["19 octobre 2026", "2 octobre 2026", "2 août 2026"]);
    // The newest first, as the core sorts them.
    const names = await page.locator(".cell-open").evaluateAll((b) => b.map((e) => e.getAttribute("aria-label")));
    expect(names.slice(0, 4)).toEqual(["anniversaire-1.jpg", "anniversaire-2.jpg", "anniversaire-3.jpg", "marche.jpg"]);
  });

  it("loads the thumbnails through the asset route, and renders only what is near the screen", async () => {
    await thumbnailsShown(page);
    const sources = await page.$$eval(".cell img", (images) => images.map((i) => (i as HTMLImageElement).src));
    for (const src of sources) expect(new URL(src).pathname).toMatch(/^\/__mirelda\/asset\/.*%2F\.mirelda%2Fthumbs%2F\d+\.jpg$/);
    await page.screenshot({ path: artefactPath("e2e-browser-library.png") });
    // Sixteen days make 32 rows: the screen and the 18 rows below it hold
    // only some of the 19 items.
    const rendered = await page.locator(".cell").count();
    expect(rendered).toBeGreaterThan(4);
    expect(rendered).toBeLessThan(19);
    await expect(cell(page, "mois-2025-01.jpg").count()).resolves.toBe(0);
    // Scrolled to the end, the last ones come, thumbnails and all.
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await cell(page, "mois-2025-01.jpg").waitFor();
    await thumbnailsShown(page);
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, 0));
    await cell(page, "anniversaire-1.jpg").waitFor();
  });

  it("selects with Ctrl, Shift and the tick, and Escape clears the selection", async () => {
    await cell(page, "anniversaire-1.jpg").waitFor();
    const ids = await cellIds(page);
    const names = await page.locator(".cell-open").evaluateAll((b) => b.map((e) => e.getAttribute("aria-label") ?? ""));
    const selected = () => cellIds(page, ".cell.selected");
    const steps: [string, () => Promise<void>, number[]][] = [
      ["Ctrl adds one", () => cell(page, names[1]).click({ modifiers: ["Control"] }), [ids[1]]],
      ["Shift makes a range from it", () => cell(page, names[4]).click({ modifiers: ["Shift"] }), ids.slice(1, 5)],
      ["a second Shift keeps the anchor", () => cell(page, names[0]).click({ modifiers: ["Shift"] }), ids.slice(0, 2)],
      ["the tick toggles", () => page.getByRole("button", { name: `Sélectionner ${names[6]}` }).click(), [ids[0], ids[1], ids[6]]],
      ["Ctrl takes one out", () => cell(page, names[0]).click({ modifiers: ["Control"] }), [ids[1], ids[6]]],
      ["Shift on the tick ranges from the last toggled", () => page.getByRole("button", { name: `Sélectionner ${names[3]}` }).click({ modifiers: ["Shift"] }), ids.slice(0, 4)],
      ["Escape clears", () => page.keyboard.press("Escape"), []],
    ];
    for (const [name, act, expected] of steps) {
      await act();
      await expect.poll(selected, { message: name }).toEqual([...expected].sort((a, b) => ids.indexOf(a) - ids.indexOf(b)));
    }
    await expect(page.getByRole("button", { name: `Sélectionner ${names[1]}` }).getAttribute("aria-pressed")).resolves.toBe("false");
  });

  it("moves from years to months to days, each time at the period picked", async () => {
    const level = (name: string) => page.getByRole("group", { name: "Affichage par période" }).getByRole("button", { name });
    await level("Années").click();
    const tiles = page.locator(".tile");
    await expect.poll(() => tiles.evaluateAll((t) => t.map((e) => e.getAttribute("aria-label")))).toEqual([
      "2026, 6 photos. Ouvrir les mois",
      "2025, 12 photos et 1 vidéo. Ouvrir les mois",
    ]);
    await expect(level("Années").getAttribute("aria-pressed")).resolves.toBe("true");
    // Every tile shows its cover thumbnail.
    await page.waitForFunction(() => [...document.querySelectorAll<HTMLImageElement>(".tile img")].length === 2);

    await page.getByRole("button", { name: "2025, 12 photos et 1 vidéo. Ouvrir les mois" }).click();
    await expect(level("Mois").getAttribute("aria-pressed")).resolves.toBe("true");
    const gridTop = () => page.locator(".grid-scroll").evaluate((e) => e.getBoundingClientRect().top);
    // How far the row is from the top of the visible part, and how far it
    // should be: 0, unless the list ends before the row can get there.
    const placeOf = (selector: string) =>
      page.locator(selector).first().evaluate((row) => {
        const grid = row.closest(".grid-scroll")!;
        const offset = (row as HTMLElement).offsetTop + new DOMMatrix(getComputedStyle(row).transform).m42;
        const wanted = Math.min(offset, grid.scrollHeight - grid.clientHeight);
        return Math.round(row.getBoundingClientRect().top - grid.getBoundingClientRect().top - (offset - wanted));
      });
    // The grid may lay its rows out again over a few frames after the jump,
    // which a loaded machine draws slowly: the place is polled for longer.
    const settled = { timeout: 10_000 };
    // The year's header at the top of the visible part.
    await expect.poll(() => placeOf('.period-header[data-period="2025"]'), settled).toBe(0);

    await page.getByRole("button", { name: "juillet 2025, 1 photo. Ouvrir les jours" }).click();
    await expect(level("Jours").getAttribute("aria-pressed")).resolves.toBe("true");
    await expect.poll(() => placeOf('.day-header[data-period="2025-07-14"]'), settled).toBe(0);
    await expect(page.locator('.day-header[data-period="2025-07-14"]').textContent()).resolves.toBe("14 juillet 2025");

    // Ctrl and the wheel turned towards the user over a day: the months, that
    // day's month kept under the pointer.
    const header = page.locator('.day-header[data-period="2025-07-14"]');
    const box = (await header.boundingBox())!;
    await page.mouse.move(box.x + 40, box.y + box.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, 120);
    await page.keyboard.up("Control");
    // The wheel's input is handled after the call returns: the page is polled.
    await expect.poll(() => level("Mois").getAttribute("aria-pressed")).toBe("true");
    const july = page.locator('.tile[data-period="2025-07"]');
    await expect.poll(async () => {
      const b = await july.boundingBox();
      return b !== null && b.y >= (await gridTop()) && b.y + b.height <= 840;
    }).toBe(true);
    // The page itself did not zoom.
    await expect(page.evaluate(() => window.visualViewport?.scale ?? 1)).resolves.toBe(1);

    // A jump is made once: back from a view without a grid, the days open
    // where they were left, not at the month picked earlier.
    await page.getByRole("button", { name: "juillet 2025, 1 photo. Ouvrir les jours" }).click();
    await expect.poll(() => placeOf('.day-header[data-period="2025-07-14"]'), settled).toBe(0);
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, 0));
    await page.locator(".nav-btn", { hasText: "Visages" }).click();
    await page.getByTestId("day-grid").waitFor({ state: "detached" });
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).click();
    await page.locator(".day-header").first().waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await expect(page.locator(".grid-scroll").evaluate((e) => e.scrollTop)).resolves.toBe(0);
    await level("Jours").click();
    await page.locator(".day-header").first().waitFor();
  });

  it("never lets the answer to an earlier view switch overwrite the view on screen", async () => {
    // The trash's Snapshot is held back until the inbox's has come.
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/__mirelda/ipc/snapshot", async (route) => {
      if (route.request().postData()?.includes('"trash"')) await held;
      await route.continue();
    });
    try {
      await page.locator(".nav-btn", { hasText: "Corbeille" }).click();
      await page.locator(".nav-btn", { hasText: "À trier" }).click();
      await expect.poll(() => page.getByTestId("count-line").textContent()).toBe("12 éléments");
      const answered = page.waitForResponse((r) => r.url().endsWith("/snapshot") && r.request().postData()!.includes('"trash"'));
      release();
      await answered;
      // The late answer came and went: the inbox stays, lists and all.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await expect(page.locator("h1").textContent()).resolves.toBe("À trier");
      await expect(page.getByTestId("count-line").textContent()).resolves.toBe("12 éléments");
      await expect(page.locator(".day-header").first().textContent()).resolves.not.toMatch(/^Supprimé le/);
    } finally {
      await page.unroute("**/__mirelda/ipc/snapshot");
    }
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).click();
    await expect.poll(() => page.getByTestId("count-line").textContent()).toBe("19 éléments");
  });

  it("opens the viewer, steps with buttons and arrows and closes with Escape", async ({ skip }) => {
    if (!previewBuilt) skip("the core has no preview_file yet");
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, 0));
    // A selection under the preview stays when the preview closes.
    await cell(page, "anniversaire-3.jpg").click({ modifiers: ["Control"] });
    await cell(page, "anniversaire-1.jpg").click();
    const dialog = page.getByRole("dialog", { name: "anniversaire-1.jpg" });
    await dialog.waitFor();
    const meta = page.locator(".preview-meta");
    await expect(meta.textContent()).resolves.toBe("19 octobre 2026 · Vacances/Italie · 1 / 19");
    // The photo's size once measured.
    await expect.poll(() => page.locator(".preview-name").textContent()).toBe("anniversaire-1.jpg · 320 × 240");
    await expect(page.getByRole("button", { name: "Photo précédente" }).isDisabled()).resolves.toBe(true);
    const steps: [string, () => Promise<void>, string][] = [
      ["the right arrow", () => page.keyboard.press("ArrowRight"), "anniversaire-2.jpg"],
      ["the next button", () => page.getByRole("button", { name: "Photo suivante" }).click(), "anniversaire-3.jpg"],
      ["the left arrow", () => page.keyboard.press("ArrowLeft"), "anniversaire-2.jpg"],
      ["the previous button", () => page.getByRole("button", { name: "Photo précédente" }).click(), "anniversaire-1.jpg"],
    ];
    for (const [name, act, shown] of steps) {
      await act();
      await expect.poll(() => page.locator(".preview").getAttribute("aria-label"), { message: name }).toBe(shown);
    }
    // The size toggle.
    const toggle = page.getByRole("button", { name: "Taille réelle" });
    await toggle.click();
    await expect(page.getByRole("button", { name: "Ajusté" }).getAttribute("aria-pressed")).resolves.toBe("true");
    await page.screenshot({ path: artefactPath("e2e-browser-viewer.png") });
    await page.getByRole("button", { name: "Ajusté" }).click();
    // Escape over a selection closes the preview and keeps the selection.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect(cellIds(page, ".cell.selected")).resolves.toHaveLength(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => cellIds(page, ".cell.selected")).toEqual([]);
    // The last item: "Photo suivante" is disabled.
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await cell(page, "mois-2025-01.jpg").click();
    await expect(page.locator(".preview-meta").textContent()).resolves.toBe("14 janvier 2025 · À trier · 19 / 19");
    await expect(page.getByRole("button", { name: "Photo suivante" }).isDisabled()).resolves.toBe(true);
    await page.getByRole("button", { name: "Fermer", exact: true }).click();
    await page.locator(".preview-overlay").waitFor({ state: "detached" });
  });

  it("plays a video through the asset route, in byte ranges", async ({ skip }) => {
    if (!previewBuilt) skip("the core has no preview_file yet");
    const ranges: number[] = [];
    page.on("response", (r) => r.url().includes("clip.mp4") && ranges.push(r.status()));
    await cell(page, "clip.mp4").click();
    const video = page.locator("video.preview-video");
    await video.waitFor();
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.currentTime > 0.2 && !v.paused), { timeout: 15_000 }).toBe(true);
    expect(ranges).toContain(206);
    // No size toggle for a video.
    await expect(page.getByRole("button", { name: "Taille réelle" }).count()).resolves.toBe(0);
    await page.keyboard.press("Escape");
    await page.locator(".preview-overlay").waitFor({ state: "detached" });
  });

  it("trashes with Delete, in the viewer and the selection: the files move, the counts follow", async ({ skip }) => {
    if (!previewBuilt) skip("the core has no preview_file yet");
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, 0));
    // In the viewer, the next item takes the trashed one's place.
    await cell(page, "plage-1.jpg").click();
    await page.getByRole("dialog", { name: "plage-1.jpg" }).waitFor();
    await page.keyboard.press("Delete");
    await page.getByRole("dialog", { name: "plage-2.jpg" }).waitFor();
    await expect.poll(() => navCount(page, "Bibliothèque")).toBe("18");
    await page.keyboard.press("Escape");
    await page.locator(".preview-overlay").waitFor({ state: "detached" });
    await cell(page, "plage-2.jpg").click({ modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    await expect.poll(() => navCount(page, "Bibliothèque")).toBe("17");
    await expect(navCount(page, "Corbeille")).resolves.toBe("4");
    await expect(page.getByTestId("count-line").textContent()).resolves.toBe("17 éléments");
    await expect(cell(page, "plage-1.jpg").count()).resolves.toBe(0);
    for (const name of ["plage-1.jpg", "plage-2.jpg"]) {
      const [file, ...more] = filesNamed(sandbox.library, name);
      expect(more).toEqual([]);
      expect(file).toContain(`${sandbox.library}/.mirelda/corbeille/`);
    }
    // The trash shows them by the day of trashing; Delete does nothing there.
    await page.locator(".nav-btn", { hasText: "Corbeille" }).click();
    await expect.poll(() => page.getByTestId("count-line").textContent()).toBe("4 éléments · suppression définitive après 30 jours");
    await expect(page.locator(".day-header").first().textContent()).resolves.toMatch(/^Supprimé le \d{1,2} \S+ \d{4}$/);
    await expect(page.getByRole("group", { name: "Affichage par période" }).count()).resolves.toBe(0);
    await cell(page, "plage-1.jpg").click({ modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    await expect(navCount(page, "Corbeille")).resolves.toBe("4");
    await page.keyboard.press("Escape");
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).click();
    await expect.poll(() => page.getByTestId("count-line").textContent()).toBe("17 éléments");
  });

  it("leaves no viewer open when a file cannot be shown: Delete then trashes the selection", async ({ skip }) => {
    if (!previewBuilt) skip("the core has no preview_file yet");
    const [gone] = filesNamed(sandbox.library, "anniversaire-3.jpg");
    unlinkSync(gone);
    const before = Number(await navCount(page, "Bibliothèque"));
    await cell(page, "anniversaire-3.jpg").click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Fichier introuvable sur le disque.");
    await expect(page.locator(".preview-overlay").count()).resolves.toBe(0);
    await cell(page, "anniversaire-2.jpg").click({ modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    await expect.poll(() => navCount(page, "Bibliothèque")).toBe(String(before - 1));
    await expect(cell(page, "anniversaire-2.jpg").count()).resolves.toBe(0);
    await expect(cell(page, "anniversaire-3.jpg").count()).resolves.toBe(1);
    expect(filesNamed(sandbox.library, "anniversaire-2.jpg")[0]).toContain(`${sandbox.library}/.mirelda/corbeille/`);
    await expect(page.locator(".preview-overlay").count()).resolves.toBe(0);
  });

  it("shows a failure's text in the toast, and clears it 5 seconds later", async () => {
    // A file gone from the disk behind the program's back cannot be trashed.
    const [file] = filesNamed(sandbox.library, "marche.jpg");
    unlinkSync(file);
    const before = await navCount(page, "Bibliothèque");
    await page.clock.install();
    await cell(page, "marche.jpg").click({ modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    const toast = page.getByRole("status");
    await expect.poll(() => toast.textContent()).toBe("Fichier introuvable : marche.jpg");
    await page.clock.runFor(4_900);
    await expect(toast.count()).resolves.toBe(1);
    await page.clock.runFor(200);
    await expect.poll(() => toast.count()).toBe(0);
    // Nothing was applied: the item is still there.
    await expect(navCount(page, "Bibliothèque")).resolves.toBe(before);
    await expect(cell(page, "marche.jpg").count()).resolves.toBe(1);
    expect(existsSync(file)).toBe(false);
    expect(errors).toEqual([]);
  });
});

describe.skipIf(unavailable !== null)("the first view, chosen by MIRELDA_OPEN", () => {
  let sandbox: Sandbox;
  let samples: string;
  let browser: Browser;
  let running: Running | null = null;

  beforeAll(async () => {
    sandbox = makeSandbox();
    samples = join(sandbox.root, "samples");
    writeSamples(samples, sampleLibrary.slice(0, 4).concat(sampleLibrary.slice(-2)));
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await running?.stop();
    await browser?.close();
    sandbox?.remove();
  });

  // One program at a time on the one library, seeded at the first start.
  async function open(value: string | undefined) {
    await running?.stop();
    const opened = await openLibrary(browser, sandbox, samples, value === undefined ? {} : { MIRELDA_OPEN: value });
    running = opened.program;
    return opened.page;
  }

  it.each([
    [undefined, "Bibliothèque", "4 éléments"],
    ["inbox", "À trier", "Aucun élément"],
    [" trash ", "Corbeille", "2 éléments · suppression définitive après 30 jours"],
    ["Trash", "Bibliothèque", "4 éléments"],
    ["settings", "Bibliothèque", "4 éléments"],
  ])("%j opens %s", async (value, title, line) => {
    const page = await open(value);
    await expect(page.locator("h1").textContent()).resolves.toBe(title);
    await expect(page.getByTestId("count-line").textContent()).resolves.toBe(line);
    await expect(page.locator(".nav-btn.active").textContent()).resolves.toContain(title);
    await page.close();
  });

  it("\"preview\" opens the preview on the first item", async ({ skip }) => {
    const page = await open("preview");
    if (!(await commandBuilt(page, "preview_file", { id: 1 }))) skip("the core has no preview_file yet");
    await page.getByRole("dialog", { name: "anniversaire-1.jpg" }).waitFor();
    await page.close();
  });
});
