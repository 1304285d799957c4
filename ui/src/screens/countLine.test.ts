import { describe, expect, it } from "vitest";
import type { PersonEntry } from "../bridge";
import { countLine, facesStatusText, visiblePersonCount } from "./countLine";

const person = (id: number, count: number, hidden = false): PersonEntry => ({
  id,
  name: `P${id}`,
  count,
  hidden,
  cover: null,
});
const people = [person(0, 40), person(1, 3), person(2, 0), person(3, 5, true), person(4, 1)];

describe("counts of the header and the sidebar", () => {
  it("counts the persons shown, without the group of faces without a person, hidden or empty ones", () => {
    expect(visiblePersonCount(people)).toBe(2);
  });

  it.each<[string, number, number, boolean, "on" | "pause" | "off", PersonEntry[], string]>([
    ["running with a total", 12, 40, true, "on", people, "12 / 40 photos"],
    ["running without a total yet", 0, 0, true, "pause", people, "Analyse en pause"],
    ["paused", 3, 9, false, "pause", people, "Analyse en pause"],
    ["stopped", 3, 9, false, "off", people, "Analyse arrêtée"],
    ["no group", 0, 0, false, "on", [person(0, 3)], "Aucun groupe pour l'instant"],
    ["one person", 0, 0, false, "on", [person(1, 1)], "1 personne"],
    ["persons", 0, 0, false, "on", people, "2 personnes"],
    ["plain digits", 1500, 2000, true, "on", [], "1500 / 2000 photos"],
  ])("%s", (_n, done, total, running, mode, list, text) =>
    expect(facesStatusText(done, total, running, mode, list)).toBe(text),
  );

  const base = { facesDone: 0, facesTotal: 0, facesRunning: false, facesMode: "on" as const, people: [] };
  it.each([
    [{ type: "library" as const }, true, 0, "Chargement…"],
    [{ type: "library" as const }, false, 0, "Aucun élément"],
    [{ type: "trash" as const }, false, 3, "3 éléments · suppression définitive après 30 jours"],
    [{ type: "trash" as const }, true, 3, "Chargement…"],
    [{ type: "faces" as const }, true, 0, "Aucun groupe pour l'instant"],
  ])("%j loading %s with %d items", (view, loading, mediaCount, text) =>
    expect(countLine({ ...base, view, loading, mediaCount })).toBe(text),
  );
});
