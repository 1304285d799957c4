// The screens as a person sees them in browser mode: the screenshot mode's
// screens, the thumbnail size saved by the slider, the folder menu of the
// narrow layout, the drop badge over a folder row and a video that the
// browser cannot play.  The real program on libraries of its own, Chromium
// on its page.
import { spawnSync } from "node:child_process";
import { readFileSync, utimesSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { missingMediaTools, writeSamples } from "./support/media";
import { callCommand, cell, commandBuilt, openLibrary } from "./support/page";
import { artefactPath, serveUnavailable } from "./support/paths";
import { makeSandbox, type Running, type Sandbox } from "./support/program";

const unavailable = serveUnavailable() ?? missingMediaTools();
if (unavailable) console.warn(`e2e: screen tests skipped: ${unavailable}`);

// The page's address with the screenshot mode's parameter added to its own.
function withScreen(url: string, ecran: string): string {
  const u = new URL(url);
  u.searchParams.set("ecran", ecran);
  return u.href;
}

describe.skipIf(unavailable !== null)("the screens in browser mode", () => {
  let browser: Browser;
  const opened: { program: Running; sandbox: Sandbox; page: Page }[] = [];

  beforeAll(async () => {
    browser = await launchBrowser();
  });

  afterEach(async () => {
    for (const { program, sandbox, page } of opened.splice(0)) {
      await page.close();
      await program.stop();
      sandbox.remove();
    }
  });

  afterAll(async () => {
    await browser?.close();
  });

  async function open(seed?: (samples: string) => void, viewport?: { width: number; height: number }) {
    // The samples stay where the seed puts them: no demo layout.
    const env = { MIRELDA_SEED_LAYOUT: "none" };
    const sandbox = makeSandbox();
    let samples: string | undefined;
    if (seed) {
      samples = join(sandbox.root, "samples");
      seed(samples);
    }
    const { program, page, errors } = await openLibrary(browser, sandbox, samples, env);
    opened.push({ program, sandbox, page });
    if (viewport) await page.setViewportSize(viewport);
    return { program, sandbox, page, errors };
  }

  it.each([
    // ecran, title, preview, settings sheet
    ["bibliotheque", "Bibliothèque", null, false],
    ["trier", "À trier", null, false],
    ["corbeille", "Corbeille", null, false],
    ["apercu", "Bibliothèque", "plage.jpg", false],
    ["reglages", "Bibliothèque", null, true],
  ])("ecran=%s shows its sample screen", async (ecran, title, preview, settings) => {
    const { page, errors } = await open();
    await page.goto(withScreen(page.url(), ecran));
    await expect(page.locator("h1").textContent()).resolves.toBe(title);
    await expect(page.locator(".nav-btn", { hasText: "Bibliothèque" }).locator(".nav-count").textContent()).resolves.toBe(
      "13",
    );
    if (preview) {
      await expect(page.locator(".preview-name").textContent()).resolves.toMatch(new RegExp(`^${preview}`));
      await expect(page.locator(".preview-meta").textContent()).resolves.toContain("Vacances");
    } else {
      await expect(page.locator(".preview").count()).resolves.toBe(0);
    }
    await expect(page.getByRole("dialog", { name: "Réglages" }).count()).resolves.toBe(settings ? 1 : 0);
    if (ecran === "trier") await expect(page.locator(".cell").count()).resolves.toBe(6);
    if (ecran === "corbeille") {
      await expect(page.locator(".day-header").allTextContents()).resolves.toEqual([
        "Supprimé le 12 octobre 2026",
        "Supprimé le 11 octobre 2026",
      ]);
    }
    if (ecran === "reglages") {
      const before = await page.locator(".cell").first().boundingBox();
      await page.locator("#thumb-size").fill("240");
      await expect(page.getByText("Taille des miniatures · 240 px").count()).resolves.toBe(1);
      const after = await page.locator(".cell").first().boundingBox();
      expect(after?.width).toBeGreaterThan(before?.width ?? Infinity);
    }
    await page.screenshot({ path: artefactPath(`e2e-ecran-${ecran}.png`) });
    expect(errors).toEqual([]);
  });

  it("starts the normal interface for any other ecran value", async () => {
    const { page } = await open();
    await page.goto(withScreen(page.url(), "autre"));
    await page.locator(".count-line").filter({ hasNotText: "Chargement…" }).waitFor();
    await expect(page.locator(".nav-btn", { hasText: "Bibliothèque" }).locator(".nav-count").textContent()).resolves.toBe(
      "0",
    );
  });

  it("saves the thumbnail size the slider rests on", async () => {
    const { page, sandbox } = await open();
    await page.getByRole("button", { name: "Réglages" }).click();
    const slider = page.locator("#thumb-size");
    await expect(slider.evaluate((s: HTMLInputElement) => [s.min, s.max, s.step])).resolves.toEqual(["120", "260", "20"]);
    await slider.fill("220");
    await expect(page.getByText("Taille des miniatures · 220 px").count()).resolves.toBe(1);
    const settingsFile = sandbox.env.MIRRELDA_GLOBAL_CONFIG as string;
    await expect
      .poll(() => (JSON.parse(readFileSync(settingsFile, "utf8")) as { thumbPx?: number }).thumbPx, { timeout: 10_000 })
      .toBe(220);
    // A new page reads the saved size.
    await page.reload();
    await page.locator(".count-line").filter({ hasNotText: "Chargement…" }).waitFor();
    await page.getByRole("button", { name: "Réglages" }).click();
    await expect(page.locator("#thumb-size").inputValue()).resolves.toBe("220");
  });

  it("keeps the drop badge from squeezing a folder's name", async () => {
    const { page } = await open();
    await page.goto(withScreen(page.url(), "bibliotheque"));
    const row = page.locator('.folder-btn[data-folder="Famille"]');
    const label = row.locator(".folder-label");
    const alone = await label.boundingBox();
    // A drag of two photos from the grid hovering over the row.
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      const cells = document.querySelectorAll(".cell");
      cells[0].dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: transfer }));
      const target = document.querySelector('.folder-btn[data-folder="Famille"]') as HTMLElement;
      target.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      target.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    });
    await row.locator(".drop-badge").waitFor();
    await expect(label.textContent()).resolves.toBe("Famille");
    const squeezed = await label.boundingBox();
    await page.screenshot({ path: artefactPath("e2e-drop-badge.png") });
    expect(squeezed?.height).toBe(alone?.height);
    expect(squeezed?.width).toBe(alone?.width);
  });

  it("reaches the menu of a folder two levels deep in the narrow layout", async ({ skip }) => {
    const { page } = await open(undefined, { width: 800, height: 700 });
    if (!(await commandBuilt(page, "create_folder", { name: "Voyages", parent: null, view: "library" }))) {
      skip("the core has no create_folder yet");
    }
    await callCommand(page, "create_folder", { name: "Italie", parent: "Voyages", view: "library" });
    await callCommand(page, "create_folder", { name: "Rome", parent: "Voyages/Italie", view: "library" });
    await page.reload();
    await page.locator(".count-line").filter({ hasNotText: "Chargement…" }).waitFor();
    const sidebar = await page.locator(".sidebar").boundingBox();
    expect(sidebar?.width).toBe(76);
    for (const folder of ["Voyages", "Voyages/Italie", "Voyages/Italie/Rome"]) {
      const more = page.locator(`.folder-btn[data-folder="${folder}"] .folder-more`);
      const box = await more.boundingBox();
      expect(box, folder).not.toBeNull();
      expect((box?.x ?? 0) + (box?.width ?? 0), folder).toBeLessThanOrEqual((sidebar?.x ?? 0) + (sidebar?.width ?? 0));
      expect(box?.x ?? 0, folder).toBeGreaterThanOrEqual(sidebar?.x ?? 0);
    }
    await page.screenshot({ path: artefactPath("e2e-narrow-folders.png") });
    await page.locator('.folder-btn[data-folder="Voyages/Italie/Rome"] .folder-more').click();
    await page.getByRole("menuitem", { name: "Renommer" }).click();
    await expect(page.getByRole("textbox", { name: "Renommer" }).inputValue()).resolves.toBe("Rome");
  });

  it("says so when the browser cannot play a video", async ({ skip }) => {
    const { page } = await open((samples) => {
      writeSamples(samples, [{ name: "photo.jpg", date: "2026-10-19T18:40:00", kind: "photo" }]);
      // An AVI the browser's player has no demuxer for.
      const file = join(samples, "vieux.avi");
      const r = spawnSync("/usr/bin/ffmpeg", [
        "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
        "-t", "2", "-c:v", "mpeg4", file,
      ]);
      if (r.status !== 0) throw new Error(`ffmpeg failed: ${r.stderr}`);
      const when = new Date("2026-10-18T12:00:00Z");
      utimesSync(file, when, when);
    });
    if (!(await commandBuilt(page, "preview_file", { id: 1 }))) skip("the core has no preview_file yet");
    await cell(page, "vieux.avi").click();
    await expect(page.locator(".preview-name").textContent()).resolves.toMatch(/^vieux\.avi/);
    await page
      .getByText("Ce format ne se lit pas dans l'aperçu. Le fichier est bien dans la bibliothèque.")
      .waitFor({ timeout: 15_000 });
    await expect(page.locator("video").count()).resolves.toBe(0);
    await page.screenshot({ path: artefactPath("e2e-unplayable-video.png") });
  });
});
