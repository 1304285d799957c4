// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PersonEntry } from "../bridge";
import { fakeCore, person } from "../testing/screenProps";
import { PeopleGrid } from "./PeopleGrid";

afterEach(cleanup);

const none = person(0, "Sans correspondance", 4);
const equipe = person(5, "Équipe", 3);
const p12 = person(12, "Personne 12", 2);
const solo = person(7, "Solo", 1);

function grid(people: PersonEntry[]) {
  const calls = { onOpen: vi.fn(), onRename: vi.fn(), onMerge: vi.fn(), onHide: vi.fn(), onDelete: vi.fn() };
  const view = render(<PeopleGrid people={people} coverVersion={0} {...calls} />);
  return { ...calls, ...view };
}

const card = (id: number) => document.querySelector(`[data-person="${id}"]`) as HTMLElement;

// What a browser hands the drop targets while a card is dragged.
function transfer(payload = "") {
  const data = new Map<string, string>();
  if (payload) data.set("text/plain", payload);
  return {
    types: ["text/plain"],
    effectAllowed: "none",
    dropEffect: "none",
    setData: (type: string, value: string) => data.set(type, value),
    getData: (type: string) => data.get(type) ?? "",
  };
}

function dragOnto(fromId: number, intoId: number) {
  const dt = transfer();
  fireEvent.dragStart(card(fromId).querySelector(".person-face") as HTMLElement, { dataTransfer: dt });
  fireEvent.dragOver(card(intoId), { dataTransfer: dt });
  fireEvent.drop(card(intoId), { dataTransfer: dt });
  return dt;
}

const confirmation = () => screen.queryByRole("dialog", { name: /^Fusionner «/ });

describe("the people grid", () => {
  it("shows the group without a person alone, without menu, rename or drag", () => {
    grid([none]);
    const only = card(0);
    expect(document.querySelectorAll(".person-card")).toHaveLength(1);
    expect(only.querySelector(".folder-more")).toBeNull();
    expect(only.querySelector("button.person-name")).toBeNull();
    expect(only.querySelector(".person-face")?.getAttribute("draggable")).toBe("false");
    expect(within(only).getByText("Sans correspondance")).toBeTruthy();
    expect(within(only).getByText("4")).toBeTruthy();
  });

  it("shows the group without a person first and leaves hidden persons out", () => {
    grid([equipe, none, person(9, "Caché", 5, true), p12]);
    const ids = [...document.querySelectorAll(".person-card")].map((c) => c.getAttribute("data-person"));
    expect(ids).toEqual(["0", "5", "12"]);
  });

  it("shows the empty state without any card", () => {
    grid([]);
    expect(screen.getByText("Pas encore de visage")).toBeTruthy();
  });

  it("asks for a cover again under the number of the last change", () => {
    fakeCore();
    const withCover = { ...equipe, cover: "/lib/.mirelda/faces/person-5.jpg" };
    const { rerender } = render(
      <PeopleGrid
        people={[withCover]}
        coverVersion={0}
        onOpen={vi.fn()}
        onRename={vi.fn()}
        onMerge={vi.fn()}
        onHide={vi.fn()}
        onDelete={vi.fn()}
      />,
    );
    const img = () => card(5).querySelector("img")?.getAttribute("src");
    expect(img()).toBe("asset:/lib/.mirelda/faces/person-5.jpg");
    rerender(
      <PeopleGrid
        people={[withCover]}
        coverVersion={2}
        onOpen={vi.fn()}
        onRename={vi.fn()}
        onMerge={vi.fn()}
        onHide={vi.fn()}
        onDelete={vi.fn()}
      />,
    );
    expect(img()).toBe("asset:/lib/.mirelda/faces/person-5.jpg?v=2");
    expect(card(0)).toBeNull();
  });

  it("opens a person from its cover", () => {
    const g = grid([none, equipe]);
    fireEvent.click(card(5).querySelector(".person-face") as HTMLElement);
    expect(g.onOpen).toHaveBeenCalledWith(equipe);
  });

  it("merges by menu after the confirmation, keeping the named group's name", () => {
    const g = grid([none, equipe, p12, person(9, "Caché", 5, true)]);
    fireEvent.click(screen.getByRole("button", { name: "Actions pour Personne 12" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Fusionner avec…" }));
    const list = document.querySelector(".people-merge") as HTMLElement;
    // Neither the group without a person nor the source; hidden ones too.
    expect([...list.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Équipe 3", "Caché 5"]);
    fireEvent.click(within(list).getByText("Équipe"));
    const dialog = confirmation() as HTMLElement;
    expect(within(dialog).getByRole("heading").textContent).toBe("Fusionner « Personne 12 » dans « Équipe » ?");
    expect(dialog.querySelector(".lead")?.textContent).toBe(
      "2 visages rejoignent les 3 visages de « Équipe ». Le groupe s'appellera « Équipe ». Les photos ne bougent pas.",
    );
    expect(document.activeElement?.textContent).toBe("Fusionner");
    expect(g.onMerge).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Fusionner" }));
    expect(g.onMerge).toHaveBeenCalledWith(12, 5);
    expect(confirmation()).toBeNull();
  });

  it.each([
    // dragged, target, heading, kept name
    [12, 5, "Fusionner « Personne 12 » dans « Équipe » ?", "Équipe"],
    [5, 12, "Fusionner « Équipe » dans « Personne 12 » ?", "Équipe"],
  ])("merges by dragging %d onto %d with the kept name", (fromId, intoId, heading, kept) => {
    const g = grid([none, equipe, p12]);
    dragOnto(fromId, intoId);
    const dialog = confirmation() as HTMLElement;
    expect(within(dialog).getByRole("heading").textContent).toBe(heading);
    expect(dialog.querySelector(".lead")?.textContent).toContain(`Le groupe s'appellera « ${kept} ».`);
    fireEvent.click(within(dialog).getByRole("button", { name: "Fusionner" }));
    expect(g.onMerge).toHaveBeenCalledWith(fromId, intoId);
  });

  it("marks the card under a dragged card, and puts the payload on the drag", () => {
    grid([none, equipe, p12]);
    const dt = transfer();
    fireEvent.dragStart(card(12).querySelector(".person-face") as HTMLElement, { dataTransfer: dt });
    expect(dt.getData("text/plain")).toBe("person:12");
    fireEvent.dragOver(card(5), { dataTransfer: dt });
    expect(card(5).classList.contains("over")).toBe(true);
    fireEvent.dragEnd(card(12).querySelector(".person-face") as HTMLElement, { dataTransfer: dt });
    expect(card(5).classList.contains("over")).toBe(false);
  });

  it.each([
    ["itself", 12, 12],
    ["the group without a person", 12, 0],
  ])("does nothing for a card dropped on %s", (_what, fromId, intoId) => {
    const g = grid([none, equipe, p12]);
    dragOnto(fromId, intoId);
    expect(confirmation()).toBeNull();
    expect(g.onMerge).not.toHaveBeenCalled();
  });

  it("takes no media dropped from the grid", () => {
    grid([none, equipe, p12]);
    fireEvent.drop(card(5), { dataTransfer: transfer("3,4") });
    expect(confirmation()).toBeNull();
  });

  it("tells one face in the singular", () => {
    grid([none, equipe, solo]);
    dragOnto(7, 5);
    expect(confirmation()?.querySelector(".lead")?.textContent).toMatch(/^1 visage rejoignent les 3 visages/);
  });

  it("renames in place from the name and from the menu, trimmed, and ignores an empty name", () => {
    const g = grid([none, equipe, p12]);
    fireEvent.click(card(12).querySelector("button.person-name") as HTMLElement);
    let input = screen.getByRole("textbox", { name: "Nom du groupe" }) as HTMLInputElement;
    expect(input.value).toBe("Personne 12");
    fireEvent.change(input, { target: { value: "  Léa " } });
    fireEvent.submit(input.closest("form") as HTMLFormElement);
    expect(g.onRename).toHaveBeenCalledWith(12, "Léa");
    expect(screen.queryByRole("textbox")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Actions pour Équipe" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Renommer" }));
    expect(screen.queryByRole("menu")).toBeNull();
    input = screen.getByRole("textbox", { name: "Nom du groupe" }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.blur(input);
    expect(g.onRename).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("hides a group from its menu", () => {
    const g = grid([none, equipe]);
    fireEvent.click(screen.getByRole("button", { name: "Actions pour Équipe" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Masquer" }));
    expect(g.onHide).toHaveBeenCalledWith(5, true);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("deletes a group only after its confirmation", () => {
    const g = grid([none, equipe]);
    fireEvent.click(screen.getByRole("button", { name: "Actions pour Équipe" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Supprimer le groupe" }));
    const dialog = screen.getByRole("dialog", { name: "Supprimer ce groupe ?" });
    expect(within(dialog).getByText(/Les photos restent dans la bibliothèque/)).toBeTruthy();
    expect(g.onDelete).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    expect(g.onDelete).toHaveBeenCalledWith(5);
  });

  it("closes the menu on Escape, and on a second press of its button", () => {
    grid([none, equipe]);
    const more = screen.getByRole("button", { name: "Actions pour Équipe" });
    fireEvent.click(more);
    expect(more.getAttribute("aria-expanded")).toBe("true");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(more);
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.click(more);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
