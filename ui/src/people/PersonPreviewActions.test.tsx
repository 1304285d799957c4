// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MainScreen } from "../screens/MainScreen";
import { person, photo, screenProps } from "../testing/screenProps";

afterEach(cleanup);

const people = [person(0, "Sans correspondance", 4), person(3, "Camille", 12), person(8, "Jules", 2, true)];
const media = [photo(41, "plage.jpg"), photo(42, "soir.jpg")];

function showPreview(personId: number, name: string) {
  const props = screenProps({
    view: { type: "person", id: personId, name },
    media,
    people,
    previewId: 41,
    preview: { url: "asset:/p.jpg", kind: "photo", native: true, name: "plage.jpg", takenAt: "", place: "À trier" },
  });
  const view = render(<MainScreen {...props} />);
  return { ...props.mocks, props, ...view };
}

const panelNames = () => [...document.querySelectorAll(".person-move button")].map((b) => b.textContent);

describe("the preview's person actions", () => {
  it("in a named group's view: not this person, the group's photo, and a move to another person", () => {
    const m = showPreview(3, "Camille");
    fireEvent.click(screen.getByRole("button", { name: "Pas cette personne" }));
    expect(m.onRejectPhoto).toHaveBeenCalledWith(41, 3);
    fireEvent.click(screen.getByRole("button", { name: "Définir comme photo du groupe" }));
    expect(m.onSetCover).toHaveBeenCalledWith(3, 41);
    fireEvent.click(screen.getByRole("button", { name: "Déplacer vers…" }));
    // Neither the group without a person nor the one on screen; hidden ones too.
    expect(panelNames()).toEqual(["Jules"]);
    fireEvent.click(screen.getByRole("button", { name: "Jules" }));
    expect(m.onMovePhoto).toHaveBeenCalledWith(41, 3, 8);
    expect(document.querySelector(".person-move")).toBeNull();
  });

  it("in the view of the faces without a person: a new group first, and no rejection or cover", () => {
    const m = showPreview(0, "Sans correspondance");
    expect(screen.queryByRole("button", { name: "Pas cette personne" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Définir comme photo du groupe" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Déplacer vers…" }));
    expect(panelNames()).toEqual(["Nouveau groupe", "Camille", "Jules"]);
    fireEvent.click(screen.getByRole("button", { name: "Nouveau groupe" }));
    expect(m.onCreatePerson).toHaveBeenCalledWith(41);
  });

  it("keeps the panel open when the preview moves on, until its button is pressed again", () => {
    const m = showPreview(3, "Camille");
    fireEvent.click(screen.getByRole("button", { name: "Déplacer vers…" }));
    m.rerender(
      <MainScreen
        {...m.props}
        previewId={42}
        preview={{ ...(m.props.preview as NonNullable<typeof m.props.preview>), name: "soir.jpg" }}
      />,
    );
    expect(document.querySelector(".person-move")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Déplacer vers…" }));
    expect(document.querySelector(".person-move")).toBeNull();
  });

  it("shows no person action outside a person's view, and shares the photo on screen", () => {
    const props = screenProps({
      media,
      previewId: 41,
      preview: { url: "asset:/p.jpg", kind: "photo", native: true, name: "plage.jpg", takenAt: "", place: "À trier" },
    });
    render(<MainScreen {...props} />);
    expect(screen.queryByRole("button", { name: "Déplacer vers…" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Partager" }));
    fireEvent.click(screen.getByRole("button", { name: /^Qualité originale/ }));
    expect(props.mocks.onShare).toHaveBeenCalledWith([41], false, false);
  });
});
