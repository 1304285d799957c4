// Importing as a person does it in browser mode: the import sheet with the
// path field a browser needs, the summary notice and the deletion of the
// originals, the originals a seeding offers, and a long import paused,
// resumed and cancelled from the task bar; every step checked on disk.
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { writeBlockPhotos } from "./support/media";
import { callCommand, countLine, openLibrary } from "./support/page";
import { artefactPath, serveUnavailable } from "./support/paths";
import { makeSandbox, writeSettings, type Running, type Sandbox } from "./support/program";

const unavailable = serveUnavailable();
if (unavailable) console.warn(`e2e: import tests skipped: ${unavailable}`);

const inboxOf = (sandbox: Sandbox) => join(sandbox.library, "À trier");
const filesIn = (dir: string) => (existsSync(dir) ? readdirSync(dir).sort() : []);
const sameBytes = (a: string, b: string) => readFileSync(a).equals(readFileSync(b));

const sheet = (page: Page) => page.getByRole("dialog", { name: "Importer" });
const summaryNotice = (page: Page) => page.getByTestId("import-summary");

// Opens the import sheet and imports `folder` through the path field.
async function importPath(page: Page, folder: string) {
  if ((await sheet(page).count()) === 0) await page.locator(".actions").getByRole("button", { name: "Importer" }).click();
  await sheet(page).getByRole("button", { name: /^Un dossier de cet ordinateur/ }).click();
  await sheet(page).getByLabel("Chemin du dossier à importer").fill(folder);
  await sheet(page).getByRole("button", { name: "Importer", exact: true }).click();
}

describe.skipIf(unavailable !== null)("importing a folder in browser mode", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let errors: string[];
  let source: string;
  let names: string[];
  // What the library should hold: a copy of each source file, made before
  // the originals are deleted.
  let kept: string;
  let later: string;

  beforeAll(async () => {
    sandbox = makeSandbox();
    source = join(sandbox.root, "carte");
    names = writeBlockPhotos(source, 12);
    kept = join(sandbox.root, "kept");
    writeBlockPhotos(kept, 12);
    later = join(sandbox.root, "plus-tard");
    writeBlockPhotos(later, 3, { prefix: "tard", seed: 7 });
    // The installer of an update failed at the last start.
    mkdirSync(sandbox.programTemp, { recursive: true, mode: 0o700 });
    writeFileSync(join(sandbox.programTemp, "mirrelda-update-notice.txt"), "1603\n");
    browser = await launchBrowser();
    ({ program, page, errors } = await openLibrary(browser, sandbox));
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  it("tells of the failed update until it is closed", async () => {
    const notice = page.locator(".notice", { hasText: "L’installation a échoué (code 1603). Mirelda n’a pas changé de version." });
    await notice.getByRole("button", { name: "Fermer" }).click();
    await notice.waitFor({ state: "detached" });
    expect(existsSync(join(sandbox.programTemp, "mirrelda-update-notice.txt"))).toBe(false);
  });

  it("opens on the three sources, shows the drives' page, and offers a path field in the browser", async () => {
    await expect(countLine(page)).resolves.toBe("Aucun élément");
    await page.locator(".actions").getByRole("button", { name: "Importer" }).click();
    await expect(sheet(page).locator(".lead").first().textContent()).resolves.toBe(
      "Les fichiers sont copiés dans la bibliothèque. Un contenu déjà présent est ignoré.",
    );
    await expect(sheet(page).locator(".choice-title").allTextContents()).resolves.toEqual([
      "Un dossier de cet ordinateur",
      "Un téléphone branché en USB",
      "Une clé USB ou une carte SD",
    ]);
    await sheet(page).getByRole("button", { name: /^Une clé USB ou une carte SD/ }).click();
    await sheet(page).getByRole("button", { name: "Choisir un dossier" }).click();
    await sheet(page).getByLabel("Chemin du dossier à importer").waitFor();
    await page.screenshot({ path: artefactPath("e2e-browser-import-sheet.png") });
    // Escape closes it while no import runs, but not from its text field.
    await page.keyboard.press("Escape");
    await expect(sheet(page).getByLabel("Chemin du dossier à importer").count()).resolves.toBe(1);
    await sheet(page).locator("h2").click();
    await page.keyboard.press("Escape");
    await sheet(page).waitFor({ state: "detached" });
    await page.locator(".actions").getByRole("button", { name: "Importer" }).click();
    await page.mouse.click(5, 5);
    await sheet(page).waitFor({ state: "detached" });
  });

  it("imports the folder: the sheet waits, then closes on the inbox and its summary", async () => {
    // The answer is held back, to see the sheet while the import starts.
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/__mirelda/ipc/import_folder", async (route) => {
      await held;
      await route.continue();
    });
    try {
      await importPath(page, source);
      const line = sheet(page).locator(".progress-line");
      await expect.poll(() => line.textContent()).toBe("Patientez…Préparation…");
      await expect(sheet(page).getByRole("button").count()).resolves.toBe(0);
      const answered = page.waitForResponse((r) => r.url().endsWith("/ipc/import_folder"));
      release();
      await answered;
    } finally {
      await page.unroute("**/__mirelda/ipc/import_folder");
    }
    await sheet(page).waitFor({ state: "detached" });
    await expect.poll(() => page.locator("h1").textContent()).toBe("À trier");
    await expect.poll(() => countLine(page)).toBe("12 éléments");
    const notice = summaryNotice(page);
    await expect(notice.locator("> div").first().textContent()).resolves.toBe("12 éléments importés.");
    await expect(notice.getByLabel("Garder les originaux").isChecked()).resolves.toBe(true);
    await expect(notice.getByText(/^12 fichiers pourront être supprimés/).count()).resolves.toBe(1);
    await expect(notice.getByRole("button", { name: "Supprimer…" }).count()).resolves.toBe(0);
    // Every photo copied whole into "À trier", the originals untouched.
    expect(filesIn(inboxOf(sandbox))).toEqual(names);
    for (const n of names) expect(sameBytes(join(inboxOf(sandbox), n), join(source, n)), n).toBe(true);
    expect(filesIn(source)).toEqual(names);
  });

  it("imports the same folder again: nothing new, and the summary says so in any view", async () => {
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).click();
    await importPath(page, source);
    await sheet(page).waitFor({ state: "detached" });
    await expect.poll(() => summaryNotice(page).locator("> div").first().textContent()).toBe(
      "0 éléments importés. 12 doublons ignorés.",
    );
    await expect(page.locator("h1").textContent()).resolves.toBe("Bibliothèque");
    await expect(countLine(page)).resolves.toBe("12 éléments");
    expect(filesIn(inboxOf(sandbox))).toEqual(names);
  });

  it("deletes the originals whose copies were checked, once confirmed, and the library keeps its copies", async () => {
    const notice = summaryNotice(page);
    await notice.getByLabel("Supprimer les originaux de l'appareil").check();
    await notice.getByRole("button", { name: "Supprimer…" }).click();
    const confirm = page.getByRole("dialog", { name: "Supprimer 12 fichiers de l'appareil ?" });
    await expect(confirm.locator(".lead").textContent()).resolves.toMatch(/^Uniquement les originaux dont la copie/);
    await confirm.getByRole("button", { name: "Supprimer les originaux" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe("12 originaux supprimés.");
    expect(filesIn(source)).toEqual([]);
    for (const n of names) expect(sameBytes(join(inboxOf(sandbox), n), join(kept, n)), n).toBe(true);
    // The notice keeps its text, without the choices.
    await expect(notice.getByRole("radio").count()).resolves.toBe(0);
    await expect(notice.locator("> div").first().textContent()).resolves.toBe("0 éléments importés. 12 doublons ignorés.");
    await notice.getByRole("button", { name: "Fermer" }).click();
    await notice.waitFor({ state: "detached" });
    await expect.poll(() => existsSync(join(sandbox.library, ".mirelda", "last-import.json"))).toBe(false);
  });

  it("refuses a path that is no folder with the core's text, and keeps the sheet open", async () => {
    await importPath(page, join(sandbox.root, "nulle-part"));
    await expect.poll(() => page.getByRole("status").textContent()).toBe(
      "Choisissez un dossier qui contient des photos ou des vidéos.",
    );
    await expect(sheet(page).getByLabel("Chemin du dossier à importer").inputValue()).resolves.toBe(
      join(sandbox.root, "nulle-part"),
    );
    await sheet(page).getByRole("button", { name: "Fermer" }).click();
  });

  it("drops an import's progress that comes after its answer, so the sheet opens on its sources", async () => {
    // A second page of the same program, whose event stream is held back and
    // then brings one last progress event, after the import has answered.
    const other = await browser.context.newPage();
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    let first = true;
    await other.route("**/__mirelda/events", async (route) => {
      if (!first) return route.continue();
      first = false;
      await held;
      const late = { event: "import-progress", payload: { current: 3, total: 3, filename: "tard-0003.png" } };
      await route.fulfill({
        status: 200,
        headers: { "Content-Type": "text/event-stream" },
        body: `data: ${JSON.stringify(late)}\n\n`,
      });
    });
    try {
      await other.goto(`${new URL(page.url()).origin}/`);
      await other.locator(".count-line").filter({ hasNotText: "Chargement…" }).waitFor();
      await importPath(other, later);
      await sheet(other).waitFor({ state: "detached" });
      await expect.poll(() => summaryNotice(other).locator("> div").first().textContent()).toBe("3 éléments importés.");
      const delivered = other.waitForResponse((r) => r.url().endsWith("/__mirelda/events"));
      release();
      await delivered;
      await other.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await other.locator(".actions").getByRole("button", { name: "Importer" }).click();
      await sheet(other).getByRole("button", { name: /^Un dossier de cet ordinateur/ }).waitFor();
      await expect(sheet(other).locator(".progress-line").count()).resolves.toBe(0);
    } finally {
      await other.close();
    }
  });

  it("tells of the copies a library scan finds, except in the duplicates view", async () => {
    for (const n of names.slice(0, 2)) copyFileSync(join(inboxOf(sandbox), n), join(sandbox.library, `copie-${n}`));
    await expect(callCommand(page, "repair_library", {})).resolves.toEqual({ ok: true, value: null });
    const notice = page.locator(".notice", { hasText: "2 copies en double. Rien n'est supprimé sans votre accord." });
    await notice.getByRole("button", { name: "Voir les doublons" }).click();
    await expect.poll(() => page.locator("h1").textContent()).toBe("Doublons");
    await notice.waitFor({ state: "detached" });
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).click();
    await notice.waitFor();
    expect(errors).toEqual([]);
  });
});

describe.skipIf(unavailable !== null)("the originals of a seeding", () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });

  it.each([
    ["offered and deleted with MIRELDA_OFFER_DELETE=1", { MIRELDA_OFFER_DELETE: "1" }, true],
    ["neither offered nor deleted without it", {}, false],
  ])("are %s", async (_name, env, offered) => {
    const sandbox = makeSandbox();
    const samples = join(sandbox.root, "seed");
    const names = writeBlockPhotos(samples, 3, { prefix: "graine" });
    const { program, page } = await openLibrary(browser, sandbox, samples, { MIRELDA_SEED_LAYOUT: "", ...env });
    try {
      await page.locator(".nav-btn", { hasText: "À trier" }).click();
      const notice = summaryNotice(page);
      await expect.poll(() => notice.locator("> div").first().textContent()).toBe("3 éléments importés.");
      await expect(notice.getByRole("radio").count()).resolves.toBe(offered ? 2 : 0);
      if (offered) {
        await notice.getByLabel("Supprimer les originaux de l'appareil").check();
        await notice.getByRole("button", { name: "Supprimer…" }).click();
        await page.getByRole("dialog", { name: "Supprimer 3 fichiers de l'appareil ?" })
          .getByRole("button", { name: "Supprimer les originaux" }).click();
        await expect.poll(() => page.getByRole("status").textContent()).toBe("3 originaux supprimés.");
      }
      expect(filesIn(samples)).toEqual(offered ? [] : names);
      expect(filesIn(inboxOf(sandbox))).toEqual(names);
    } finally {
      await page.close();
      await program.stop();
      sandbox.remove();
    }
  });
});

describe.skipIf(unavailable !== null)("a long import, from the task bar", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let source: string;
  // Enough tiny photos that the import lasts while the page reacts.
  const total = 1000;

  beforeAll(async () => {
    sandbox = makeSandbox();
    source = join(sandbox.root, "gros-dossier");
    writeBlockPhotos(source, total, { prefix: "vacances", width: 90, height: 80 });
    // The task bar shows the import and the move alone: no face analysis after the import.
    writeSettings(sandbox, { faces: "off" });
    browser = await launchBrowser();
    ({ program, page } = await openLibrary(browser, sandbox));
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  const bar = () => page.getByTestId("taskbar");
  const meta = () => bar().locator(".taskbar-meta").textContent();
  const doneShown = async () => Number((await meta())?.match(/^(\d+) \//)?.[1] ?? -1);
  const partFiles = () => filesIn(join(sandbox.library, ".mirelda", "import-tmp")).filter((n) => n.startsWith("part-"));

  // The import goes faster than a test's round trip to the page: the task
  // bar's button is pressed by the page itself, as soon as the bar shows at
  // least `atLeast` files done.  Resolves with the count it showed.
  const pressWhenDone = (label: string, atLeast: number) =>
    page.evaluate(
      ([name, least]) =>
        new Promise<number>((resolve) => {
          const look = () => {
            const strip = document.querySelector('[data-testid="taskbar"]');
            const done = Number(/^(\d+) \//.exec(strip?.querySelector(".taskbar-meta")?.textContent ?? "")?.[1] ?? -1);
            const button = [...(strip?.querySelectorAll("button") ?? [])].find((b) => b.textContent === name);
            if (!button || done < least) return;
            observer.disconnect();
            button.click();
            resolve(done);
          };
          const observer = new MutationObserver(look);
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          look();
        }),
      [label, atLeast] as const,
    );

  it("pauses, resumes and cancels, leaving only whole files", async () => {
    const firstPause = pressWhenDone("Pause", 1);
    await importPath(page, source);
    const pausedAt = await firstPause;
    await expect.poll(meta).toMatch(/ · en pause$/);
    await expect(bar().getByRole("button", { name: "Reprendre" }).count()).resolves.toBe(1);
    await expect(bar().locator(".taskbar-label").textContent()).resolves.toBe("Import");
    // Paused: nothing moves (the core looks again every 200 ms), once the
    // file under way at the press has been filed, which a busy machine may
    // take a while to do: the count is read until it holds for 300 ms.
    const reading = async () => [await doneShown(), filesIn(inboxOf(sandbox)).length];
    let [shown, filed] = await reading();
    for (let look = 0; look < 50; look++) {
      await page.waitForTimeout(300);
      const now = await reading();
      if (now[0] === shown && now[1] === filed) break;
      [shown, filed] = now;
    }
    await page.waitForTimeout(600);
    expect(await reading()).toEqual([shown, filed]);
    expect(shown).toBeLessThan(total);
    expect(shown).toBeGreaterThanOrEqual(pausedAt);
    // The sheet stays, and so does the bar above its backdrop.
    await page.keyboard.press("Escape");
    await expect(sheet(page).locator(".progress-line").textContent()).resolves.toMatch(new RegExp(`^${shown} / ${total}`));
    await page.screenshot({ path: artefactPath("e2e-browser-import-paused.png") });

    // Resumed, it goes on, and is paused again further on.
    const secondPause = pressWhenDone("Pause", shown + 20);
    await bar().getByRole("button", { name: "Reprendre" }).click();
    const pausedAgain = await secondPause;
    expect(pausedAgain).toBeGreaterThanOrEqual(shown + 20);
    await expect.poll(meta).toMatch(/ · en pause$/);

    // Cancelled while paused: the import answers with what it did.
    await bar().getByRole("button", { name: "Annuler" }).click();
    await sheet(page).waitFor({ state: "detached" });
    await bar().waitFor({ state: "detached" });
    const text = await summaryNotice(page).locator("> div").first().textContent();
    const imported = Number(text?.match(/^(\d+) éléments importés\.$/)?.[1]);
    expect(imported).toBeGreaterThanOrEqual(pausedAgain);
    expect(imported).toBeLessThan(total);

    // Nothing half-copied: no temporary copy left, one whole file per row.
    expect(partFiles()).toEqual([]);
    const reply = await callCommand(page, "snapshot", { view: "inbox" });
    const rows = (reply.value as { media: { name: string }[] }).media.map((m) => m.name).sort();
    expect(rows).toHaveLength(imported);
    expect(filesIn(inboxOf(sandbox))).toEqual(rows);
    for (const n of rows) expect(sameBytes(join(inboxOf(sandbox), n), join(source, n)), n).toBe(true);
    await expect.poll(() => countLine(page)).toBe(`${imported} éléments`);
  });

  // A browser opens six connections to one host, and a command waiting
  // behind a paused task holds one: views asked for meanwhile must leave room
  // for the resume.
  it("lifts a paused move while four views wait behind it", async () => {
    // The whole folder in the inbox first, through the core itself.
    expect((await callCommand(page, "import_folder", { path: source })).ok).toBe(true);
    expect((await callCommand(page, "create_folder", { name: "Classement", parent: null, view: "inbox" })).ok).toBe(true);
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).click();
    await page.locator(".nav-btn", { hasText: "À trier" }).click();
    await page.locator(".cell-open").first().waitFor();
    await page.locator(".cell-open").first().click({ modifiers: ["Control"] });
    await page.locator(".grid-scroll").evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await expect.poll(() => page.locator(".cell-open").last().getAttribute("aria-label")).toMatch(/vacances/);
    await page.waitForTimeout(100);
    await page.locator(".cell-open").last().click({ modifiers: ["Shift"] });

    const paused = pressWhenDone("Pause", 1);
    await page.locator(".ranger-btn").click();
    await page.getByRole("dialog", { name: "Ranger dans" }).getByRole("button", { name: "Classement", exact: true }).click();
    await paused;
    await expect.poll(meta).toMatch(/ · en pause$/);
    for (const view of ["Bibliothèque", "Corbeille", "À trier", "Bibliothèque"]) {
      await page.locator(".nav-btn", { hasText: view }).click();
    }
    await bar().getByRole("button", { name: "Reprendre" }).click();
    await bar().waitFor({ state: "detached", timeout: 30_000 });
    const filed = await callCommand(page, "snapshot", { view: "folder:Classement" });
    expect((filed.value as { media: unknown[] }).media).toHaveLength(total);
    expect(filesIn(join(sandbox.library, "Classement"))).toHaveLength(total);
  });
});
