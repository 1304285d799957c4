import { describe, expect, it } from "vitest";
import { errorText, mentionsCancel } from "./errorText";
import { screenFromSearch } from "./screenSetup";

describe("errorText", () => {
  it.each([
    ["Dossier introuvable.", "Dossier introuvable."],
    ["   ", "Une erreur est survenue."],
    ["", "Une erreur est survenue."],
    [new Error("Command nope not found"), "Command nope not found"],
    [new Error(""), "Une erreur est survenue."],
    [{ message: "refusé" }, "refusé"],
    [null, "Une erreur est survenue."],
    [undefined, "Une erreur est survenue."],
    [42, "Une erreur est survenue."],
  ])("%j", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

describe("mentionsCancel", () => {
  it.each([
    ["Annulé.", true],
    ["Sélection annulée.", true],
    ["COPIE ANNULÉE", true],
    ["Dossier introuvable.", false],
  ])("%s", (text, cancelled) => {
    expect(mentionsCancel(text)).toBe(cancelled);
  });
});

describe("screenFromSearch", () => {
  it.each([
    ["?ecran=bibliotheque", "bibliotheque"],
    ["?ecran=trier", "trier"],
    ["?ecran=corbeille", "corbeille"],
    ["?token=abc&ecran=apercu", "apercu"],
    ["?ecran=reglages", "reglages"],
    ["?ecran=Reglages", null],
    ["?ecran=toString", null],
    ["?ecran=", null],
    ["", null],
    ["?token=abc", null],
  ])("%s", (search, screen) => {
    expect(screenFromSearch(search)).toBe(screen);
  });
});
