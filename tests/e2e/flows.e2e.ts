// The settings, backup, share and feedback flows of the real program in
// browser mode, each from the button a person presses to the files on disk
// or the answer on screen: a backup into a typed folder, the update check
// with no reachable endpoint, the repair's task in the bar, a library
// switch and back, a share falling back to a compressed copy, the feedback
// form against a stub of the feedback site on the loopback, and copies a
// repair found resolved through the duplicates review; then the people
// views on a catalogue with persons.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, utimesSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join, relative } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { missingMediaTools, writeSamples } from "./support/media";
import { callCommand, cell, filesNamed, navCount, openLibrary, type Person } from "./support/page";
import { serveUnavailable } from "./support/paths";
import { makeSandbox, writeSettings, type Running, type Sandbox } from "./support/program";

const unavailable = serveUnavailable() ?? missingMediaTools();
if (unavailable) console.warn(`e2e: flow tests skipped: ${unavailable}`);

// Every file below `root` as its relative path, the data folder left out.
function filesBelow(root: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) {
        if (entry !== ".mirelda") walk(path);
      } else found.push(relative(root, path));
    }
  };
  walk(root);
  return found.sort();
}

// Width and height of an image file, as ImageMagick reads them.
function imageSize(file: string): [number, number] {
  const r = spawnSync("/usr/bin/identify", ["-format", "%w %h", file], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`identify ${file}: ${r.stderr}`);
  const [w, h] = r.stdout.trim().split(" ").map(Number);
  return [w, h];
}

// The feedback site's stand-in: answers the form's address as `answer`
// says and keeps every message it was sent.  Cross-origin, as the real
// site is, so it answers the browser's preflight.
interface Stub {
  origin: string;
  answer: "ok" | "refus" | "erreur";
  received: unknown[];
  close(): Promise<void>;
}

async function startStub(): Promise<Stub> {
  const stub = { answer: "ok", received: [] as unknown[] } as Stub;
  const server: Server = createServer((req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "POST");
    if (req.method === "OPTIONS" || req.method === "HEAD") return res.writeHead(204).end();
    let body = "";
    req.on("data", (c: Buffer) => (body += c.toString("utf8")));
    req.on("end", () => {
      if (req.url !== "/mirelda-feedback.php" || req.method !== "POST") return res.writeHead(404).end();
      stub.received.push(JSON.parse(body));
      if (stub.answer === "erreur") return res.writeHead(500).end("panne");
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ ok: stub.answer === "ok" }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  stub.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  stub.close = () => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(() => resolve()));
  };
  return stub;
}

const settingsSheet = (page: Page) => page.getByRole("dialog", { name: "Réglages" });

// The connections the page's content policy admits.
const connectPolicy = (page: Page) =>
  page.evaluate(async () => {
    const policy = (await fetch("/")).headers.get("Content-Security-Policy") ?? "";
    return policy.split(";").find((d) => d.trim().startsWith("connect-src"))?.trim();
  });

// Fills the feedback form with the same message and sends it.
async function sendFeedbackForm(page: Page) {
  await page.getByRole("button", { name: "Signaler un problème ou une idée" }).click();
  const form = page.getByRole("form", { name: "Signaler un problème ou une idée" });
  await form.getByRole("radio", { name: "Bug" }).click();
  await form.locator("#feedback-text").fill("  Le tri par mois saute une semaine.  ");
  await form.locator("#feedback-email").fill("lea@exemple.fr");
  await form.getByRole("button", { name: "Envoyer" }).click();
  return form;
}

describe.skipIf(unavailable !== null)("the settings, backup, share and feedback flows", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let stub: Stub;
  let errors: string[];

  beforeAll(async () => {
    sandbox = makeSandbox();
    writeSettings(sandbox, { faces: "off" });
    const samples = join(sandbox.root, "samples");
    writeSamples(samples, [
      { name: "plage.jpg", date: "2026-07-14T10:00:00", kind: "photo" },
      { name: "port.jpg", date: "2026-07-15T11:00:00", kind: "photo" },
    ]);
    // A photo larger than the compressed copies' 1,600 px.
    const large = join(samples, "panorama.jpg");
    const r = spawnSync("/usr/bin/convert", ["-size", "4800x3600", "gradient:navy-orange", large]);
    if (r.status !== 0) throw new Error(`convert: ${r.stderr}`);
    const when = new Date("2026-07-16T12:00:00Z");
    utimesSync(large, when, when);
    stub = await startStub();
    browser = await launchBrowser();
    ({ program, page, errors } = await openLibrary(browser, sandbox, samples, {
      MIRELDA_SEED_LAYOUT: "none",
      MIRELDA_FEEDBACK_SITE: stub.origin,
    }));
    await page.locator(".nav-btn", { hasText: "Bibliothèque" }).locator(".nav-count", { hasText: /^3$/ }).waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await stub?.close();
    sandbox?.remove();
  });

  it("copies the library into a typed backup folder with Copier maintenant", async () => {
    const target = join(sandbox.root, "copie");
    mkdirSync(target);
    await page.getByRole("button", { name: "Sauvegarde" }).click();
    const dialog = page.getByRole("dialog", { name: "Copie de sauvegarde" });
    await expect(dialog.locator("code.path").textContent()).resolves.toBe("Aucun dossier choisi");
    await expect(dialog.getByText("Pas encore de copie.").count()).resolves.toBe(1);
    await expect(dialog.getByRole("button", { name: "Copier maintenant" }).isDisabled()).resolves.toBe(true);
    await dialog.getByRole("button", { name: "Choisir" }).click();
    await dialog.getByRole("textbox", { name: "Chemin du dossier de la copie de sauvegarde" }).fill(target);
    await dialog.locator("form").getByRole("button", { name: "Choisir" }).click();
    await expect.poll(() => dialog.locator("code.path").textContent()).toBe(target);
    await dialog.getByRole("button", { name: "Copier maintenant" }).click();
    await expect(dialog.count()).resolves.toBe(0);
    await page.getByText("Copie de sauvegarde terminée.").waitFor({ timeout: 30_000 });
    const library = filesBelow(sandbox.library);
    expect(library).toHaveLength(3);
    expect(filesBelow(target)).toEqual(library);
    await page.getByRole("button", { name: "Sauvegarde" }).click();
    await expect(dialog.locator(".backup-at").textContent()).resolves.toMatch(
      /^Dernière copie : \d{1,2} \S+ \d{4} à \d\d:\d\d$/,
    );
    await dialog.getByRole("button", { name: "Fermer" }).click();
  });

  it("tells why no update could be looked for when the endpoint cannot be reached", async () => {
    await page.getByRole("button", { name: "Réglages" }).click();
    await settingsSheet(page).getByRole("button", { name: "Vérifier" }).click();
    await settingsSheet(page)
      .getByText(/^Vous utilisez Mirelda v0\.3\.0\. Mises à jour indisponibles : /)
      .waitFor();
    await expect(settingsSheet(page).getByRole("button", { name: "Vérifier" }).isEnabled()).resolves.toBe(true);
  });

  it("shows the repair in the task bar while it runs", async () => {
    // Every label the task bar shows from now on, and whether the bar was
    // the topmost element at its centre then (not under the sheet's backdrop).
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { taskLabels: string[] }).taskLabels = seen;
      new MutationObserver(() => {
        const bar = document.querySelector('[data-testid="taskbar"]');
        if (!bar) return;
        const box = bar.getBoundingClientRect();
        const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        const label = bar.querySelector(".taskbar-label")?.textContent ?? "";
        seen.push(`${label}${top !== null && bar.contains(top) ? "" : " (covered)"}`);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // The repair remakes the missing thumbnails within its task.
    const thumbs = join(sandbox.library, ".mirelda", "thumbs");
    const made = readdirSync(thumbs).sort();
    expect(made).toHaveLength(3);
    rmSync(thumbs, { recursive: true });
    await settingsSheet(page).getByRole("button", { name: "Réparer la bibliothèque" }).click();
    const labels = () => page.evaluate(() => (window as unknown as { taskLabels: string[] }).taskLabels);
    await expect
      .poll(async () => (await labels()).some((l) => l.startsWith("Réparation")), { timeout: 15_000 })
      .toBe(true);
    expect((await labels()).filter((l) => l.startsWith("Réparation"))).not.toContainEqual(
      expect.stringContaining("(covered)"),
    );
    await expect.poll(() => page.getByTestId("taskbar").count(), { timeout: 30_000 }).toBe(0);
    await expect.poll(() => (existsSync(thumbs) ? readdirSync(thumbs).sort() : [])).toEqual(made);
  });

  it("switches to a typed empty folder and back", async () => {
    const other = join(sandbox.root, "autre", "Mirelda");
    const change = async (folder: string) => {
      await settingsSheet(page).getByRole("button", { name: "Changer" }).click();
      await settingsSheet(page).getByRole("textbox", { name: "Chemin du nouveau dossier de la bibliothèque" }).fill(folder);
      await settingsSheet(page).locator("form").getByRole("button", { name: "Changer" }).click();
      await expect.poll(() => settingsSheet(page).locator("code.path").first().textContent()).toBe(folder);
    };
    await change(other);
    await expect.poll(() => navCount(page, "Bibliothèque")).toBe("0");
    await change(sandbox.library);
    await expect.poll(() => navCount(page, "Bibliothèque")).toBe("3");
    await settingsSheet(page).getByRole("button", { name: "Fermer les réglages" }).click();
  });

  it("copies compressed files into a typed folder at once when the share has no window to show them", async () => {
    const target = join(sandbox.root, "partage");
    mkdirSync(target);
    await page.getByRole("button", { name: "Bibliothèque" }).first().click();
    await cell(page, "panorama.jpg").click({ modifiers: ["Control"] });
    await cell(page, "plage.jpg").click({ modifiers: ["Control"] });
    await page.locator(".select-bar").getByRole("button", { name: "Partager" }).click();
    await page.getByRole("button", { name: "Compressée JPEG, côté long 1600 px" }).click();
    await page.getByText("Le partage n'a pas pu s'ouvrir. Choisissez un dossier où copier les fichiers.").waitFor();
    // The share gave up before copying anything for the desktop.
    const shares = join(sandbox.programTemp, "Mirelda-partage");
    expect(existsSync(shares) ? readdirSync(shares) : []).toEqual([]);
    const sheet = page.getByRole("dialog", { name: "Copier la version compressée" });
    await sheet.getByRole("textbox", { name: "Chemin du dossier où copier les fichiers" }).fill(target);
    await sheet.getByRole("button", { name: "Copier", exact: true }).click();
    await page.getByText("2 fichiers copiés.").waitFor({ timeout: 30_000 });
    const copies = filesBelow(target);
    expect(copies).toHaveLength(2);
    const sizes = copies.map((name) => imageSize(join(target, name)));
    expect(sizes.map(([w, h]) => Math.max(w, h)).sort((a, b) => a - b)).toEqual([320, 1600]);
    expect(sizes).toContainEqual([1600, 1200]);
  });

  it.each([
    // stub's answer, what the form shows
    ["ok", null],
    ["refus", "Service indisponible, réessayez plus tard."],
    ["erreur", "Service indisponible, réessayez plus tard."],
    ["hors ligne", "Envoi impossible. Vérifiez la connexion internet."],
  ] as const)("sends the feedback form: a site answering %s", async (answer, error) => {
    const before = stub.received.length;
    if (answer === "hors ligne") await stub.close();
    else stub.answer = answer;
    if (answer === "ok") await expect(connectPolicy(page)).resolves.toBe(`connect-src 'self' ${stub.origin}`);
    const form = await sendFeedbackForm(page);
    if (error === null) {
      await page.getByText("Merci, le message est parti.").waitFor();
      await expect(form.count()).resolves.toBe(0);
    } else {
      await expect.poll(() => form.getByRole("alert").textContent(), { timeout: 15_000 }).toBe(error);
      // What was written stays.
      await expect(form.locator("#feedback-text").inputValue()).resolves.toBe("  Le tri par mois saute une semaine.  ");
      await form.getByRole("button", { name: "Annuler" }).click();
    }
    if (answer === "hors ligne") return;
    expect(stub.received.slice(before)).toEqual([
      {
        type: "bug",
        text: "Le tri par mois saute une semaine.",
        version: "0.3.0",
        windows: expect.any(String),
        website: "",
        email: "lea@exemple.fr",
      },
    ]);
  });

  it("resolves a group of three copies that a repair found, through the review", async () => {
    // Two copies of a photo put into the library behind the program's back.
    const [original] = filesNamed(sandbox.library, "port.jpg");
    const doubles = join(sandbox.library, "Doubles");
    mkdirSync(doubles);
    for (const name of ["port (1).jpg", "port (2).jpg"]) copyFileSync(original, join(doubles, name));
    await page.getByRole("button", { name: "Réglages" }).click();
    await settingsSheet(page).getByRole("button", { name: "Réparer la bibliothèque" }).click();
    await settingsSheet(page).getByRole("button", { name: "Fermer les réglages" }).click();
    await page.getByText("2 copies en double. Rien n'est supprimé sans votre accord.").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Voir les doublons" }).click();
    const group = page.locator(".dup-group");
    // The library's copy first, then the found ones (in the order the walk met them).
    await expect
      .poll(async () => {
        const [keeper, ...found] = await group.locator(".dup-card strong").allTextContents();
        return [keeper, ...found.sort()];
      })
      .toEqual(["port.jpg", "port (1).jpg", "port (2).jpg"]);
    await expect(group.locator("input:checked").count()).resolves.toBe(1);
    await expect(group.locator(".dup-card", { hasText: "port (2).jpg" }).locator(".dup-size").textContent()).resolves.toMatch(
      / · 320 × 240$/,
    );
    // The library's own copy is kept; the two found copies go to the trash.
    await group.locator(".dup-card", { hasText: "port.jpg" }).first().locator("input").check();
    await page.getByRole("button", { name: "Mettre les autres à la corbeille" }).click();
    await expect.poll(() => page.locator(".dup-group").count()).toBe(0);
    const trash = join(sandbox.library, ".mirelda", "corbeille");
    for (const name of ["port (1).jpg", "port (2).jpg"]) {
      await expect.poll(() => filesNamed(sandbox.library, name).map((f) => f.startsWith(trash))).toEqual([true]);
    }
    expect(filesNamed(sandbox.library, "port.jpg")).toEqual([original]);
    await expect.poll(() => page.getByText("2 copies en double.", { exact: false }).count()).toBe(0);
  });

  it("left no error on the page", async () => {
    expect(errors).toEqual([]);
    await expect(callCommand(page, "snapshot", { view: "library" })).resolves.toMatchObject({ ok: true });
  });
});

// A catalogue with persons written straight into its rows (the faces mode
// "off", so that no analysis changes them): which photo shows which person,
// one face each, the face images and the covers on disk.
const FACES: [photo: string, person: number | null][] = [
  ["a.jpg", 1],
  ["b.jpg", 1],
  ["c.jpg", 2],
  ["d.jpg", 2],
  ["e.jpg", 2],
  ["f.jpg", 3],
  ["g.jpg", 3],
  ["h.jpg", 4],
  ["i.jpg", 5],
  ["j.jpg", 6],
  ["k.jpg", null],
];
const PERSONS: [id: number, name: string][] = [
  [1, "Personne 1"],
  [2, "Équipe"],
  [3, "Personne 3"],
  [4, "Personne 4"],
  [5, "Cousin"],
  [6, "Voisin"],
];

function writePersons(library: string, mediaIds: Map<string, number>) {
  const faces = join(library, ".mirelda", "faces");
  mkdirSync(faces, { recursive: true });
  const sql: string[] = ["BEGIN;"];
  for (const [id, name] of PERSONS) sql.push(`INSERT INTO face_person (id, name) VALUES (${id}, '${name}');`);
  FACES.forEach(([photo, person], i) => {
    const face = i + 1;
    // Each person's faces alike, and unlike every other person's.
    const embedding = Buffer.alloc(512);
    embedding.writeFloatLE(1, 4 * (person ?? 0));
    embedding.writeFloatLE(0.1 * (i + 1), 4 * 100);
    sql.push(
      `INSERT INTO face (id, media_id, person_id, score, embedding) VALUES (${face}, ${mediaIds.get(photo)}, ` +
        `${person ?? "NULL"}, 0.9, X'${embedding.toString("hex")}');`,
    );
    const image = join(faces, `f${face}.jpg`);
    const r = spawnSync("/usr/bin/convert", ["-size", `${100 + face}x${100 + face}`, `xc:hsl(${face * 30},80%,50%)`, image]);
    if (r.status !== 0) throw new Error(`convert: ${r.stderr}`);
  });
  sql.push("COMMIT;");
  const r = spawnSync("/usr/bin/sqlite3", [join(library, ".mirelda", "catalog.sqlite")], { input: sql.join("\n"), encoding: "utf8" });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  // Each person's cover: its first face's image.
  for (const [id] of PERSONS) {
    const first = FACES.findIndex(([, person]) => person === id) + 1;
    spawnSync("/usr/bin/cp", [join(faces, `f${first}.jpg`), join(faces, `${id}.jpg`)]);
  }
}

describe.skipIf(unavailable !== null)("the people views", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let errors: string[];

  const people = async (): Promise<Person[]> => {
    const reply = await callCommand(page, "snapshot", { view: "library" });
    if (!reply.ok) throw new Error(`snapshot: ${reply.error}`);
    return (reply.value as { people: Person[] }).people;
  };
  const person = async (id: number) => (await people()).find((p) => p.id === id);
  const photosOf = async (id: number) => {
    const reply = await callCommand(page, "snapshot", { view: `person:${id}` });
    return (reply.value as { media: { name: string }[] }).media.map((m) => m.name).sort();
  };
  const cards = () => page.locator(".person-card .person-face").evaluateAll((b) => b.map((e) => e.getAttribute("aria-label")));
  const card = (name: string) => page.locator(".person-card").filter({ has: page.getByRole("button", { name, exact: true }) });
  const menu = async (name: string, entry: string) => {
    await page.getByRole("button", { name: `Actions pour ${name}` }).click();
    await page.getByRole("menuitem", { name: entry }).click();
  };
  // The merge confirmation's text, then the merge: the source person is gone.
  const confirmMerge = async (from: string, into: string, lead: string, fromId: number) => {
    const dialog = page.getByRole("dialog", { name: `Fusionner « ${from} » dans « ${into} » ?` });
    await expect(dialog.locator(".lead").textContent()).resolves.toBe(lead);
    await dialog.getByRole("button", { name: "Fusionner" }).click();
    await expect.poll(async () => (await people()).map((p) => p.id)).not.toContain(fromId);
  };
  const faces = async () => {
    await page.getByRole("button", { name: "Visages" }).click();
    await page.locator(".person-card").first().waitFor();
  };

  beforeAll(async () => {
    sandbox = makeSandbox();
    writeSettings(sandbox, { faces: "off" });
    const samples = join(sandbox.root, "samples");
    writeSamples(
      samples,
      FACES.map(([name], i) => ({ name, date: `2026-05-${String(i + 1).padStart(2, "0")}T09:00:00`, kind: "photo" })),
    );
    browser = await launchBrowser();
    // The first start imports the photos and makes the catalogue; the
    // persons are written into it while the program is stopped.
    const first = await openLibrary(browser, sandbox, samples, { MIRELDA_SEED_LAYOUT: "none" });
    await first.page.locator(".nav-btn", { hasText: "Bibliothèque" }).locator(".nav-count", { hasText: new RegExp(`^${FACES.length}$`) }).waitFor();
    const media = ((await callCommand(first.page, "snapshot", { view: "library" })).value as { media: { id: number; name: string }[] })
      .media;
    await first.page.close();
    await first.program.stop();
    writePersons(sandbox.library, new Map(media.map((m) => [m.name, m.id])));
    ({ program, page, errors } = await openLibrary(browser, sandbox));
    await faces();
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  it("lists the group without a person first, then the persons by count", async () => {
    await expect(cards()).resolves.toEqual(["Sans correspondance", "Équipe", "Personne 1", "Personne 3", "Cousin", "Personne 4", "Voisin"]);
    await expect(card("Sans correspondance").getByRole("button", { name: /^Actions pour/ }).count()).resolves.toBe(0);
  });

  it("renames a person in place", async () => {
    await card("Personne 3").locator(".person-name").click();
    const input = page.getByRole("textbox", { name: "Nom du groupe" });
    await input.fill("  Léa ");
    await input.press("Enter");
    await card("Léa").waitFor();
    await expect.poll(async () => (await person(3))?.name).toBe("Léa");
  });

  it("merges a person under its default name dragged onto a named one, keeping the named one's name", async () => {
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      const face = document.querySelector('.person-card[data-person="1"] .person-face') as HTMLElement;
      const into = document.querySelector('.person-card[data-person="2"]') as HTMLElement;
      face.dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: transfer }));
      into.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      into.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      into.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      face.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: transfer }));
    });
    await confirmMerge(
      "Personne 1",
      "Équipe",
      "2 visages rejoignent les 3 visages de « Équipe ». Le groupe s'appellera « Équipe ». Les photos ne bougent pas.",
      1,
    );
    expect(await person(2)).toMatchObject({ name: "Équipe", count: 5 });
    await expect(photosOf(2)).resolves.toEqual(["a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"]);
  });

  it("merges a named person into one under its default name from the menu, keeping the named one's name", async () => {
    await menu("Cousin", "Fusionner avec…");
    await page.locator(".people-merge").getByRole("button", { name: "Personne 4 1" }).click();
    await confirmMerge(
      "Cousin",
      "Personne 4",
      "1 visage rejoignent les 1 visage de « Personne 4 ». Le groupe s'appellera « Cousin ». Les photos ne bougent pas.",
      5,
    );
    expect(await person(4)).toMatchObject({ name: "Cousin", count: 2 });
    await expect(cards()).resolves.toEqual(["Sans correspondance", "Équipe", "Cousin", "Léa", "Voisin"]);
  });

  it("hides a person, shows it again from the settings, then deletes its group", async () => {
    await menu("Voisin", "Masquer");
    await expect.poll(cards).not.toContain("Voisin");
    expect(await person(6)).toMatchObject({ hidden: true });
    await page.getByRole("button", { name: "Réglages" }).click();
    const settings = page.getByRole("dialog", { name: "Réglages" });
    await settings.getByText("Groupes masqués").waitFor();
    await settings.locator(".settings-row", { hasText: "Voisin" }).getByRole("button", { name: "Réafficher" }).click();
    await expect.poll(() => settings.getByText("Groupes masqués").count()).toBe(0);
    await settings.getByRole("button", { name: "Fermer les réglages" }).click();
    await expect.poll(cards).toContain("Voisin");
    expect(await person(6)).toMatchObject({ hidden: false });

    await menu("Voisin", "Supprimer le groupe");
    const dialog = page.getByRole("dialog", { name: "Supprimer ce groupe ?" });
    await dialog.getByRole("button", { name: "Supprimer" }).click();
    await expect.poll(async () => (await people()).map((p) => p.id)).not.toContain(6);
    await expect.poll(cards).not.toContain("Voisin");
    // The photo stays in the library.
    await expect(navCount(page, "Bibliothèque")).resolves.toBe(String(FACES.length));
  });

  it("makes a photo the group's cover, shown at once, and takes another out of the group", async () => {
    const faceImages = join(sandbox.library, ".mirelda", "faces");
    const coverBefore = await card("Léa").locator("img").getAttribute("src");
    await card("Léa").locator(".person-face").click();
    await expect(page.locator("h1").textContent()).resolves.toBe("Léa");
    await page.getByRole("button", { name: "Retour aux visages" }).waitFor();
    await cell(page, "g.jpg").click();
    await page.getByRole("button", { name: "Définir comme photo du groupe" }).click();
    // The cover is g's face image (face 7) from now on.
    const faceOfG = readFileSync(join(faceImages, "f7.jpg"));
    await expect.poll(() => readFileSync(join(faceImages, "3.jpg")).equals(faceOfG)).toBe(true);

    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".preview").count()).toBe(0);
    await cell(page, "f.jpg").click();
    await page.getByRole("button", { name: "Pas cette personne" }).click();
    await expect.poll(() => page.locator(".preview").count()).toBe(0);
    await expect.poll(async () => (await person(3))?.count).toBe(1);
    await expect(photosOf(3)).resolves.toEqual(["g.jpg"]);

    await page.getByRole("button", { name: "Retour aux visages" }).click();
    const img = card("Léa").locator("img");
    await expect.poll(() => img.getAttribute("src")).not.toBe(coverBefore);
    // What the card shows is the new cover's bytes, not a kept old picture.
    const shown = await img.evaluate(async (e: HTMLImageElement) => {
      await e.decode();
      return [e.naturalWidth, e.naturalHeight];
    });
    expect(shown).toEqual(imageSize(join(faceImages, "f7.jpg")));
  });

  it("sends no feedback anywhere when no feedback site is set", async () => {
    await expect(connectPolicy(page)).resolves.toBe("connect-src 'self'");
    const foreign: string[] = [];
    const own = new URL(page.url()).origin;
    page.on("request", (r) => {
      if (new URL(r.url()).origin !== own) foreign.push(r.url());
    });
    const form = await sendFeedbackForm(page);
    await expect.poll(() => form.getByRole("alert").textContent()).toBe("Service indisponible, réessayez plus tard.");
    await form.getByRole("button", { name: "Annuler" }).click();
    expect(foreign).toEqual([]);
  });

  it("makes a new group from a photo without a person, and opens its view", async () => {
    const before = (await people()).map((p) => p.id);
    await card("Sans correspondance").locator(".person-face").click();
    await cell(page, "k.jpg").click();
    await page.getByRole("button", { name: "Déplacer vers…" }).click();
    const panel = page.locator(".person-move");
    // Hidden or not, every person but the group on screen is offered.
    await expect(panel.getByRole("button").allTextContents()).resolves.toEqual(["Nouveau groupe", "Équipe", "Cousin", "Léa"]);
    await panel.getByRole("button", { name: "Nouveau groupe" }).click();
    await expect.poll(() => page.locator("h1").textContent()).toMatch(/^Personne \d+$/);
    const made = (await people()).find((p) => !before.includes(p.id));
    expect(made).toMatchObject({ count: 1 });
    await expect(page.locator("h1").textContent()).resolves.toBe(made?.name);
    await expect(photosOf(made?.id ?? -1)).resolves.toEqual(["k.jpg"]);
    expect(errors).toEqual([]);
  });
});
