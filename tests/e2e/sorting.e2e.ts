// Sorting as a person does it in browser mode: the selection bar, "Ranger
// dans", a drag onto a folder, the trash with its confirmations, and the
// folder tree's create, rename and delete flows; every step checked on disk.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { missingMediaTools, sampleLibrary, writeSamples } from "./support/media";
import { cell, countLine, filesNamed, navCount, openLibrary } from "./support/page";
import { artefactPath, serveUnavailable } from "./support/paths";
import { makeSandbox, type Running, type Sandbox } from "./support/program";

const unavailable = serveUnavailable() ?? missingMediaTools();
if (unavailable) console.warn(`e2e: sorting tests skipped: ${unavailable}`);

// The demo layout of these 20 photos: the two newest in Vacances/Italie, the
// next two in Vacances, the next three in Famille, the two oldest in the
// trash, the eleven months of 2025 from January to November in "À trier".
const photos = sampleLibrary.filter((s) => s.kind === "photo");

describe.skipIf(unavailable !== null)("sorting in browser mode", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let errors: string[];

  // Where a file of that name lies, below the library ("" when nowhere, "?"
  // when in more than one place).
  const placeOf = (name: string) => {
    const found = filesNamed(sandbox.library, name);
    if (found.length !== 1) return found.length === 0 ? "" : "?";
    return found[0].slice(sandbox.library.length + 1, -(name.length + 1));
  };
  const folderOnDisk = (path: string) => existsSync(join(sandbox.library, ...path.split("/")));
  const row = (name: string) => page.locator(`.folder-btn[data-folder="${name}"]`);
  const folderCount = (name: string) => row(name).locator(".folder-count").textContent();
  const openView = (label: string) => page.locator(".nav-btn", { hasText: label }).click();
  const button = (name: string) => page.getByRole("button", { name, exact: true });
  const toast = () => page.getByRole("status").textContent();
  const menuOf = async (label: string, entry: string) => {
    await button(`Actions pour ${label}`).click();
    await page.getByRole("menuitem", { name: entry }).click();
  };

  beforeAll(async () => {
    sandbox = makeSandbox();
    const samples = join(sandbox.root, "samples");
    writeSamples(samples, photos);
    browser = await launchBrowser();
    ({ program, page, errors } = await openLibrary(browser, sandbox, samples));
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  it("counts the selection in its bar and offers the actions of the view", async () => {
    await openView("À trier");
    await expect.poll(() => countLine(page)).toBe("11 éléments");
    const count = page.locator(".select-count");
    const actions = () => page.locator(".select-actions button").allTextContents();
    await cell(page, "mois-2025-11.jpg").click({ modifiers: ["Control"] });
    await expect.poll(() => count.textContent()).toBe("1 sélectionnée");
    await cell(page, "mois-2025-10.jpg").click({ modifiers: ["Control"] });
    await expect.poll(() => count.textContent()).toBe("2 sélectionnées");
    await expect(actions()).resolves.toEqual(["Ranger▾", "Partager", "Mettre à la corbeille", "✕"]);
    await page.screenshot({ path: artefactPath("e2e-browser-selection.png") });
    await button("Désélectionner").click();
    await count.waitFor({ state: "detached" });

    // In the trash: restore and delete for ever only, and "Vider la corbeille"
    // only while nothing is selected.
    await openView("Corbeille");
    await expect.poll(() => countLine(page)).toBe("2 éléments · suppression définitive après 30 jours");
    await button("Vider la corbeille").waitFor();
    await cell(page, "vieux-1.jpg").click({ modifiers: ["Control"] });
    await expect.poll(actions).toEqual(["Restaurer", "Supprimer définitivement", "✕"]);
    await expect(button("Vider la corbeille").count()).resolves.toBe(0);
    await page.keyboard.press("Escape");
    await button("Vider la corbeille").waitFor();
  });

  it("files the selection through \"Ranger dans\" and keeps the folder among the recent ones", async () => {
    await openView("À trier");
    await cell(page, "mois-2025-01.jpg").click({ modifiers: ["Control"] });
    await cell(page, "mois-2025-02.jpg").click({ modifiers: ["Control"] });
    await page.locator(".ranger-btn").click();
    const panel = page.getByRole("dialog", { name: "Ranger dans" });
    await panel.getByRole("button", { name: "Famille", exact: true }).click();
    await expect.poll(() => countLine(page)).toBe("9 éléments");
    await panel.waitFor({ state: "detached" });
    expect([placeOf("mois-2025-01.jpg"), placeOf("mois-2025-02.jpg")]).toEqual(["Famille", "Famille"]);
    await expect(folderCount("Famille")).resolves.toBe("5");
    await expect(page.locator(".select-bar").count()).resolves.toBe(0);

    await cell(page, "mois-2025-09.jpg").click({ modifiers: ["Control"] });
    await page.locator(".ranger-btn").click();
    const recent = panel.locator(".ranger-block").first();
    await expect(recent.locator(".ranger-caption").textContent()).resolves.toBe("Récents");
    await expect(recent.getByRole("button").allTextContents()).resolves.toEqual([" Famille"]);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
    await page.locator(".select-bar").waitFor({ state: "detached" });
  });

  it("moves three photos dragged onto a folder, with the badge \"3 photos\" on the way", async () => {
    const names = ["mois-2025-03.jpg", "mois-2025-04.jpg", "mois-2025-05.jpg"];
    for (const name of names) await cell(page, name).click({ modifiers: ["Control"] });
    await cell(page, names[0]).hover();
    await page.mouse.down();
    await row("Vacances").hover();
    // A second move over the row, as a hand would make.
    await row("Vacances").locator(".folder-count").hover();
    await expect.poll(() => row("Vacances").locator(".drop-badge").textContent()).toBe("3 photos");
    await expect(row("Vacances").getAttribute("class")).resolves.toContain("over");
    await page.mouse.up();
    await expect.poll(() => countLine(page)).toBe("6 éléments");
    expect(names.map(placeOf)).toEqual(["Vacances", "Vacances", "Vacances"]);
    await expect(folderCount("Vacances")).resolves.toBe("5");
    await expect(row("Vacances").locator(".drop-badge").count()).resolves.toBe(0);
  });

  it("trashes, restores, deletes for ever and empties the trash through their buttons and confirmations", async () => {
    // The preview's foot trashes the item on screen and shows the next one.
    await cell(page, "mois-2025-08.jpg").click();
    await page.getByRole("dialog", { name: "mois-2025-08.jpg" }).locator(".preview-action", { hasText: "Mettre à la corbeille" }).click();
    await page.getByRole("dialog", { name: "mois-2025-07.jpg" }).waitFor();
    await expect(navCount(page, "Corbeille")).resolves.toBe("3");
    await page.keyboard.press("Escape");
    await page.locator(".preview-overlay").waitFor({ state: "detached" });

    await cell(page, "mois-2025-06.jpg").click({ modifiers: ["Control"] });
    await cell(page, "mois-2025-07.jpg").click({ modifiers: ["Control"] });
    await button("Mettre à la corbeille").click();
    await expect.poll(() => navCount(page, "Corbeille")).toBe("5");
    expect(placeOf("mois-2025-06.jpg")).toMatch(/^\.mirelda\/corbeille\//);

    await openView("Corbeille");
    await cell(page, "mois-2025-06.jpg").click({ modifiers: ["Control"] });
    await button("Restaurer").click();
    await expect.poll(() => navCount(page, "Corbeille")).toBe("4");
    expect(placeOf("mois-2025-06.jpg")).toBe("À trier");

    // The preview's foot restores the item on screen.
    await cell(page, "mois-2025-07.jpg").click();
    await page.getByRole("dialog", { name: "mois-2025-07.jpg" }).locator(".preview-action", { hasText: "Restaurer" }).click();
    await page.locator(".preview-overlay").waitFor({ state: "detached" });
    expect(placeOf("mois-2025-07.jpg")).toBe("À trier");

    // Delete for ever asks first; "Annuler" keeps the file.
    const sheet = page.getByRole("dialog", { name: "Supprimer définitivement cet élément ?" });
    await cell(page, "vieux-1.jpg").click({ modifiers: ["Control"] });
    await button("Supprimer définitivement").click();
    await expect(sheet.locator(".lead").textContent()).resolves.toBe("Cette action retire les fichiers du disque.");
    await sheet.getByRole("button", { name: "Annuler" }).click();
    await sheet.waitFor({ state: "detached" });
    expect(placeOf("vieux-1.jpg")).toMatch(/^\.mirelda\/corbeille\//);
    await button("Supprimer définitivement").click();
    await sheet.getByRole("button", { name: "Supprimer" }).click();
    await expect.poll(() => navCount(page, "Corbeille")).toBe("2");
    expect(placeOf("vieux-1.jpg")).toBe("");

    const empty = page.getByRole("dialog", { name: "Vider la corbeille ?" });
    await button("Vider la corbeille").click();
    await expect(empty.locator(".lead").textContent()).resolves.toBe(
      "Les éléments seront supprimés définitivement, sans attendre les 30 jours.",
    );
    await empty.getByRole("button", { name: "Vider" }).click();
    await expect.poll(() => navCount(page, "Corbeille")).toBe("0");
    expect([placeOf("vieux-2.jpg"), placeOf("mois-2025-08.jpg")]).toEqual(["", ""]);
    await page.getByRole("heading", { name: "La corbeille est vide" }).waitFor();
    await expect(button("Vider la corbeille").count()).resolves.toBe(0);
    await openView("Bibliothèque");
  });

  // Each row: what the person does, then what the disk and the page show.
  it.each<[string, () => Promise<void>, () => Promise<void>]>([
    ["a top-level folder from the caption's \"+\"", async () => {
      await button("Nouveau dossier").click();
      await page.getByPlaceholder("Nom du dossier").fill("Voyages");
      await page.keyboard.press("Enter");
    }, async () => {
      await row("Voyages").waitFor();
      expect(folderOnDisk("Voyages")).toBe(true);
      await expect(page.getByPlaceholder("Nom du dossier").count()).resolves.toBe(0);
    }],
    ["its name trimmed", async () => {
      await button("Nouveau dossier").click();
      await page.getByPlaceholder("Nom du dossier").fill("  Plage  ");
      await page.getByRole("button", { name: "OK" }).click();
    }, async () => {
      await row("Plage").waitFor();
      expect(folderOnDisk("Plage")).toBe(true);
    }],
    ["a sub-folder from the folder's menu", async () => {
      await menuOf("Voyages", "Nouveau sous-dossier");
      await page.getByPlaceholder("Sous-dossier").fill("Été");
      await page.keyboard.press("Enter");
    }, async () => {
      await row("Voyages/Été").waitFor();
      expect(folderOnDisk("Voyages/Été")).toBe(true);
      await expect(row("Voyages/Été").locator(".folder-label").textContent()).resolves.toBe("Été");
      // Its parent now has a stem under its icon, the child its elbow.
      await expect(row("Voyages").locator(".tg-stem").count()).resolves.toBe(1);
      await expect(row("Voyages/Été").locator(".tg-elbow").count()).resolves.toBe(1);
    }],
    ["a reserved name refused with the core's text", async () => {
      await button("Nouveau dossier").click();
      await page.getByPlaceholder("Nom du dossier").fill("Corbeille");
      await page.keyboard.press("Enter");
    }, async () => {
      await expect.poll(toast).toBe("Ce nom est réservé.");
      expect(folderOnDisk("Corbeille")).toBe(false);
    }],
    ["a name already there refused", async () => {
      await button("Nouveau dossier").click();
      await page.getByPlaceholder("Nom du dossier").fill("Famille");
      await page.keyboard.press("Enter");
    }, async () => {
      await expect.poll(toast).toBe("Ce dossier existe déjà.");
    }],
    ["a blank name sends nothing and keeps the form", async () => {
      await button("Nouveau dossier").click();
      await page.getByPlaceholder("Nom du dossier").fill("   ");
      await page.keyboard.press("Enter");
    }, async () => {
      await expect(page.getByPlaceholder("Nom du dossier").count()).resolves.toBe(1);
      expect(readdirSync(sandbox.library).sort()).toEqual([".mirelda", "Famille", "Plage", "Vacances", "Voyages", "À trier"]);
      // "Nouveau sous-dossier" closes it.
      await menuOf("Plage", "Nouveau sous-dossier");
      await expect(page.getByPlaceholder("Nom du dossier").count()).resolves.toBe(0);
      await page.getByPlaceholder("Sous-dossier").waitFor();
    }],
  ])("creates %s", async (_name, act, check) => {
    await act();
    await check();
  });

  it.each<[string, () => Promise<void>, () => Promise<void>]>([
    ["in place after a double click", async () => {
      await row("Plage").locator(".folder-name").dblclick();
      const field = row("Plage").locator(".folder-rename input");
      await expect(field.inputValue()).resolves.toBe("Plage");
      await field.fill("Mer");
      await page.keyboard.press("Enter");
    }, async () => {
      await row("Mer").waitFor();
      expect([folderOnDisk("Mer"), folderOnDisk("Plage")]).toEqual([true, false]);
    }],
    ["to its own name, spaces around it: nothing is sent", async () => {
      await menuOf("Mer", "Renommer");
      await row("Mer").locator(".folder-rename input").fill(" Mer ");
      await page.keyboard.press("Enter");
    }, async () => {
      await row("Mer").locator(".folder-name").waitFor();
      expect(renames).toEqual([]);
    }],
    ["never when the field loses the focus", async () => {
      await row("Mer").locator(".folder-name").dblclick();
      await row("Mer").locator(".folder-rename input").fill("Lac");
      await page.locator("h1").click();
    }, async () => {
      await row("Mer").locator(".folder-name").waitFor();
      expect(renames).toEqual([]);
      expect(folderOnDisk("Lac")).toBe(false);
    }],
    ["an ancestor of the folder on screen: the view follows", async () => {
      await row("Voyages/Été").locator(".folder-name").click();
      await expect.poll(() => page.locator("h1").textContent()).toBe("Voyages/Été");
      await menuOf("Voyages", "Renommer");
      await row("Voyages").locator(".folder-rename input").fill("Voyage");
      await page.keyboard.press("Enter");
    }, async () => {
      await expect.poll(() => page.locator("h1").textContent()).toBe("Voyage/Été");
      await expect(row("Voyage/Été").getAttribute("class")).resolves.toContain("active");
      expect([folderOnDisk("Voyage/Été"), folderOnDisk("Voyages")]).toEqual([true, false]);
    }],
    ["a folder with photos: they go along", async () => {
      await row("Famille").locator(".folder-name").dblclick();
      await row("Famille").locator(".folder-rename input").fill("Proches");
      await page.keyboard.press("Enter");
    }, async () => {
      await row("Proches").waitFor();
      await expect(folderCount("Proches")).resolves.toBe("5");
      expect(["plage-1.jpg", "mois-2025-01.jpg"].map(placeOf)).toEqual(["Proches", "Proches"]);
    }],
  ])("renames %s", async (_name, act, check) => {
    renames.length = 0;
    await act();
    await check();
  });
  // The names of the rename_folder calls the page made during one row.
  const renames: string[] = [];
  beforeAll(() => {
    page.on("request", (r) => r.url().endsWith("/ipc/rename_folder") && renames.push(r.postData() ?? ""));
  });

  const settings = () => JSON.parse(readFileSync(sandbox.env.MIRRELDA_GLOBAL_CONFIG!, "utf8"));

  it.each<[string, () => Promise<void>, () => Promise<void>]>([
    ["an empty folder, after its prompt, whose tick stops the asking", async () => {
      await menuOf("Mer", "Supprimer");
      const prompt = page.getByRole("dialog", { name: "Supprimer ce dossier vide ?" });
      await prompt.getByLabel("Ne plus me demander pour les dossiers vides").check();
      // The setting and the deletion go together.  The setting's Snapshot is
      // made before the folder goes and held back until the deletion's has
      // come: the tree must still end without the folder.
      let settingMade: () => void = () => undefined;
      const made = new Promise<void>((r) => (settingMade = r));
      const deleted = page.waitForResponse((r) => r.url().endsWith("/ipc/delete_folders"));
      await page.route("**/__mirelda/ipc/set_empty_folder_prompt", async (route) => {
        const response = await route.fetch();
        settingMade();
        await deleted;
        await route.fulfill({ response });
      });
      await page.route("**/__mirelda/ipc/delete_folders", async (route) => {
        await made;
        await route.continue();
      });
      const late = page.waitForResponse((r) => r.url().endsWith("/ipc/set_empty_folder_prompt"));
      await prompt.getByRole("button", { name: "Supprimer" }).click();
      await late;
      await page.unroute("**/__mirelda/ipc/set_empty_folder_prompt");
      await page.unroute("**/__mirelda/ipc/delete_folders");
    }, async () => {
      await row("Mer").waitFor({ state: "detached" });
      expect(folderOnDisk("Mer")).toBe(false);
      await expect.poll(() => settings().askEmptyFolder).toBe(false);
    }],
    ["then an empty folder at once, and the view on screen goes to the library", async () => {
      await row("Voyage/Été").locator(".folder-name").click();
      await menuOf("Été", "Supprimer");
    }, async () => {
      await expect.poll(() => page.locator("h1").textContent()).toBe("Bibliothèque");
      expect(folderOnDisk("Voyage/Été")).toBe(false);
      await expect(page.getByRole("dialog").count()).resolves.toBe(0);
    }],
    ["a folder with photos: the dialog counts them and sends them to the trash", async () => {
      await menuOf("Proches", "Supprimer");
      const dialog = page.getByRole("dialog", { name: "Supprimer ce dossier ?" });
      await expect.poll(() => dialog.getByTestId("folder-tally").textContent()).toBe("5 photos");
      await dialog.getByText("Où vont les photos et les vidéos ?").waitFor();
      await dialog.getByRole("button", { name: "Annuler" }).click();
      expect(folderOnDisk("Proches")).toBe(true);
      await button("Actions pour Proches").click();
      await page.screenshot({ path: artefactPath("e2e-browser-folder-menu.png") });
      await page.getByRole("menuitem", { name: "Supprimer" }).click();
      await dialog.getByText("Où vont les photos et les vidéos ?").waitFor();
      await page.screenshot({ path: artefactPath("e2e-browser-folder-dialog.png") });
      await dialog.getByRole("button", { name: "Corbeille" }).click();
    }, async () => {
      await row("Proches").waitFor({ state: "detached" });
      expect(folderOnDisk("Proches")).toBe(false);
      expect(placeOf("plage-1.jpg")).toMatch(/^\.mirelda\/corbeille\//);
      await expect(navCount(page, "Corbeille")).resolves.toBe("5");
    }],
    ["a folder picked with its sub-folder, asked about once, into \"À trier\"", async () => {
      await row("Vacances").locator(".folder-name").click({ modifiers: ["Control"] });
      await row("Vacances/Italie").locator(".folder-name").click({ modifiers: ["Control"] });
      await button("Supprimer 2 dossiers").click();
      const dialog = page.getByRole("dialog", { name: "Supprimer ce dossier ?" });
      await expect.poll(() => dialog.getByTestId("folder-tally").textContent()).toBe(
        "7 photos Les sous-dossiers seront supprimés aussi.",
      );
      await dialog.getByRole("button", { name: "À trier" }).click();
    }, async () => {
      await row("Vacances").waitFor({ state: "detached" });
      expect(folderOnDisk("Vacances")).toBe(false);
      expect(["anniversaire-1.jpg", "marche.jpg", "mois-2025-03.jpg"].map(placeOf)).toEqual(["À trier", "À trier", "À trier"]);
      await expect(button("Supprimer 2 dossiers").count()).resolves.toBe(0);
      await expect(navCount(page, "À trier")).resolves.toBe("12");
    }],
  ])("deletes %s", async (_name, act, check) => {
    await act();
    await check();
  });

  it("left no error on the page", () => {
    expect(errors).toEqual([]);
  });
});
