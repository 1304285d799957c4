import { describe, expect, it } from "vitest";
import type { ImportSummary } from "./bridge";
import {
  dateLabel,
  deletableText,
  deleteOriginalsPrompt,
  emptyStateText,
  fileProgressText,
  frNumber,
  importSummaryText,
  itemCountText,
  photoVideoText,
  texts,
  viewTitle,
} from "./texts";

// The French group separator of the CLDR data: a narrow no-break space.
const G = "\u202f";

describe("frNumber", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, `1${G}000`],
    [1500, `1${G}500`],
    [100000, `100${G}000`],
    [1234567, `1${G}234${G}567`],
  ])("%d", (n, text) => expect(frNumber(n)).toBe(text));
});

describe("dateLabel", () => {
  it.each([
    ["2026-10-19T18:40:00", "19 octobre 2026"],
    ["2026-08-02", "2 août 2026"],
    ["2026-01-01", "1 janvier 2026"],
    ["2026-12-31T00:00:00", "31 décembre 2026"],
    // A day the month does not have passes.
    ["2026-02-31", "31 février 2026"],
    // Not a date, or outside the ranges: unchanged.
    ["", ""],
    ["sans-date", "sans-date"],
    ["2026-13-01", "2026-13-01"],
    ["2026-00-10", "2026-00-10"],
    ["2026-10-00", "2026-10-00"],
    ["2026-10-32", "2026-10-32"],
    ["26-10-19", "26-10-19"],
  ])("%j", (text, label) => expect(dateLabel(text)).toBe(label));
});

describe("photoVideoText", () => {
  it.each([
    [0, 0, "Aucune photo ni vidéo"],
    [1, 0, "1 photo"],
    [2, 0, "2 photos"],
    [0, 1, "1 vidéo"],
    [0, 2, "2 vidéos"],
    [3, 1, "3 photos et 1 vidéo"],
    [1, 5, "1 photo et 5 vidéos"],
    // Plain digits, no grouping.
    [1500, 0, "1500 photos"],
  ])("%d, %d", (photos, videos, text) => expect(photoVideoText(photos, videos)).toBe(text));
});

describe("fileProgressText", () => {
  it.each([
    [0, 1, "0 / 1 fichier"],
    [0, 0, "0 / 0 fichier"],
    [12, 40, "12 / 40 fichiers"],
    [1200, 4000, `1${G}200 / 4${G}000 fichiers`],
  ])("%d / %d", (done, total, text) => expect(fileProgressText(done, total)).toBe(text));
});

describe("itemCountText", () => {
  it.each([
    [0, "Aucun élément"],
    [1, "1 élément"],
    [2, "2 éléments"],
    [1500, `1${G}500 éléments`],
  ])("%d", (n, text) => expect(itemCountText(n)).toBe(text));
});

describe("importSummaryText", () => {
  const base: ImportSummary = {
    imported: 0,
    duplicates: 0,
    failed: 0,
    examined: 1,
    detail: null,
    deletable: 0,
    canDeleteSources: false,
    deleteNote: null,
  };
  it.each<[string, Partial<ImportSummary>, string]>([
    [
      "nothing examined, whatever else it says",
      { examined: 0, imported: 5, duplicates: 2 },
      "Aucun fichier photo ou vidéo dans ce dossier.",
    ],
    ["one import", { imported: 1 }, "1 élément importé."],
    ["none imported", { imported: 0 }, "0 éléments importés."],
    ["only duplicates", { imported: 0, duplicates: 3, examined: 3 }, "0 éléments importés. 3 doublons ignorés."],
    [
      "one duplicate of lesser quality",
      { imported: 2, duplicates: 1, inferior: 1 },
      "2 éléments importés. 1 doublon ignoré, dont 1 en qualité inférieure.",
    ],
    [
      "every sentence",
      { imported: 6, duplicates: 2, inferior: 2, failed: 1, ignored: 3, examined: 12 },
      "6 éléments importés. 2 doublons ignorés, dont 2 en qualité inférieure. 1 fichier non copié. 3 fichiers ignorés (pas photo/vidéo).",
    ],
    ["inferior without duplicates says nothing of them", { imported: 1, inferior: 4 }, "1 élément importé."],
    [
      "one ignored, two failed",
      { imported: 1, failed: 2, ignored: 1 },
      "1 élément importé. 2 fichiers non copiés. 1 fichier ignoré (pas photo/vidéo).",
    ],
    [
      "grouped numbers",
      { imported: 12000, duplicates: 1500, examined: 13500 },
      `12${G}000 éléments importés. 1${G}500 doublons ignorés.`,
    ],
  ])("%s", (_name, members, text) => expect(importSummaryText({ ...base, ...members })).toBe(text));
});

describe("deletable originals", () => {
  it("words one file and many", () => {
    expect(deletableText(1)).toBe(
      "1 fichier pourra être supprimé : sa copie a été vérifiée, ou c'est un doublon déjà dans la bibliothèque.",
    );
    expect(deletableText(2000)).toBe(
      `2${G}000 fichiers pourront être supprimés : copies vérifiées, ou doublons déjà dans la bibliothèque.`,
    );
    expect(deleteOriginalsPrompt(1).title).toBe("Supprimer 1 fichier de l'appareil ?");
    expect(deleteOriginalsPrompt(3).title).toBe("Supprimer 3 fichiers de l'appareil ?");
  });
});

describe("viewTitle and emptyStateText", () => {
  it.each([
    [{ type: "library" as const }, "Bibliothèque", "Aucune photo pour l'instant"],
    [{ type: "inbox" as const }, "À trier", "Rien à trier"],
    [{ type: "trash" as const }, "Corbeille", "La corbeille est vide"],
    [{ type: "folder" as const, name: "Vacances/Italie" }, "Vacances/Italie", "Ce dossier est vide"],
    [{ type: "faces" as const }, "Visages", "Pas encore de visage"],
    [{ type: "duplicates" as const }, "Doublons", "Aucun doublon en attente"],
    [{ type: "person" as const, id: 4, name: "Lucie" }, "Lucie", "Aucune photo"],
  ])("%j", (view, title, empty) => {
    expect(viewTitle(view)).toBe(title);
    expect(emptyStateText(view).title).toBe(empty);
  });
});

// Every fixed text of the screens, and what each text function writes for
// sample arguments (counts, then a count and names).
function everyText(): string[] {
  const found: string[] = [];
  const call = (f: (...args: unknown[]) => unknown) => {
    try {
      return f(2, 2);
    } catch {
      return f(2, ["Lucie", "Marc"]);
    }
  };
  const walk = (value: unknown) => {
    if (typeof value === "string") found.push(value);
    else if (Array.isArray(value)) value.forEach(walk);
    else if (typeof value === "function") walk(call(value as (...args: unknown[]) => unknown));
    else if (value !== null && typeof value === "object") Object.values(value).forEach(walk);
  };
  walk(texts);
  walk(["sface-2021dec-int8", "fr_feature-0.0.1-sum4"].map(texts.recogniserCredit));
  return found;
}

describe("the texts of the program built for Linux", () => {
  it("name neither Windows nor Microsoft", () => {
    const found = everyText();
    expect(found.length).toBeGreaterThan(200);
    expect(found.filter((text) => /windows|microsoft/i.test(text))).toEqual([]);
  });
});
