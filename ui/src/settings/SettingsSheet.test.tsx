// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { MainScreen } from "../screens/MainScreen";
import type { MainScreenProps } from "../screens/mainScreenProps";
import { person, screenProps } from "../testing/screenProps";

afterEach(cleanup);

function open(overrides: Partial<MainScreenProps> = {}) {
  const props = screenProps({ settingsOpen: true, ...overrides });
  const view = render(<MainScreen {...props} />);
  return { ...props.mocks, props, ...view };
}

const sheet = () => screen.getByRole("dialog", { name: "Réglages" });
const slider = () => document.getElementById("thumb-size") as HTMLInputElement;

// The screen over a root that keeps the thumbnail size, as AppRoot does.
function WithThumb(props: MainScreenProps) {
  const [px, setPx] = useState(props.thumbPx);
  return (
    <MainScreen
      {...props}
      thumbPx={px}
      onThumb={(value) => {
        setPx(value);
        props.onThumb(value);
      }}
    />
  );
}

describe("the settings sheet", () => {
  it("shows its five cards and closes through its button", () => {
    const m = open();
    const headings = within(sheet())
      .getAllByRole("heading", { level: 3 })
      .map((h) => h.textContent);
    expect(headings).toEqual(["Bibliothèque", "Affichage", "Visages", "Mises à jour", "À propos"]);
    expect(within(sheet()).getByText("/home/test/Images/Mirelda")).toBeTruthy();
    const close = screen.getByRole("button", { name: "Fermer les réglages" });
    expect(close.getAttribute("title")).toBe("Fermer (Échap)");
    fireEvent.click(close);
    expect(m.onCloseSettings).toHaveBeenCalledTimes(1);
  });

  it("offers the thumbnail sizes 120 to 260 by 20, the label following the slider", () => {
    const props = screenProps({ settingsOpen: true });
    render(<WithThumb {...props} />);
    expect([slider().min, slider().max, slider().step, slider().value]).toEqual(["120", "260", "20", "180"]);
    for (const px of [120, 140, 160, 200, 220, 240, 260]) {
      fireEvent.change(slider(), { target: { value: String(px) } });
      expect(screen.getByText(`Taille des miniatures · ${px} px`)).toBeTruthy();
      expect((document.querySelector(".app") as HTMLElement).style.getPropertyValue("--thumb")).toBe(`${px}px`);
    }
    expect(props.mocks.onThumb.mock.calls.map((c) => c[0])).toEqual([120, 140, 160, 200, 220, 240, 260]);
  });

  it("calls the library's handlers", () => {
    const m = open({ askEmptyFolder: true });
    fireEvent.click(screen.getByRole("button", { name: "Changer" }));
    expect(m.onPickLibrary).toHaveBeenCalledWith();
    fireEvent.click(screen.getByRole("button", { name: "Réparer la bibliothèque" }));
    expect(m.onRepairLibrary).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Doublons" }));
    expect(m.onView).toHaveBeenCalledWith({ type: "duplicates" });
    const ask = screen.getByRole("checkbox", { name: "Demander avant de supprimer un dossier vide" });
    expect((ask as HTMLInputElement).checked).toBe(true);
    fireEvent.click(ask);
    expect(m.onAskEmptyFolder).toHaveBeenCalledWith(false);
  });

  it("keeps the task bar above its backdrop, so that the repair's task is seen and can be paused", () => {
    open({ tasks: [{ id: "scan", label: "Réparation", done: 0, total: 0, ratio: null, paused: false }] });
    const bar = screen.getByTestId("taskbar");
    expect(bar.className).toBe("taskbar raised");
    expect(within(bar).getByRole("button", { name: "Pause" })).toBeTruthy();
  });

  it("takes a typed library folder where no folder chooser exists", () => {
    const m = open({ canPickFolder: false });
    fireEvent.click(screen.getByRole("button", { name: "Changer" }));
    expect(m.onPickLibrary).not.toHaveBeenCalled();
    const field = screen.getByRole("textbox", { name: "Chemin du nouveau dossier de la bibliothèque" });
    fireEvent.change(field, { target: { value: " /tmp/autre " } });
    fireEvent.submit(field.closest("form") as HTMLFormElement);
    expect(m.onPickLibrary).toHaveBeenCalledWith("/tmp/autre");
  });

  it("marks the faces mode on and changes it", () => {
    const m = open({ facesMode: "pause" });
    const modes = document.querySelector(".face-modes") as HTMLElement;
    expect([...modes.querySelectorAll("button.on")].map((b) => b.textContent)).toEqual(["Pause"]);
    fireEvent.click(within(modes).getByRole("button", { name: "Arrêt" }));
    expect(m.onFacesMode).toHaveBeenCalledWith("off");
  });

  it("restarts the analysis keeping the corrections at once, and from nothing after its dialog", () => {
    const m = open();
    fireEvent.click(screen.getByRole("button", { name: "Garder mes corrections" }));
    expect(m.onRescanFaces).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole("button", { name: "Tout recommencer" }));
    const dialog = screen.getByRole("dialog", { name: "Tout recommencer ?" });
    expect(within(dialog).getByText(/L'analyse repart de zéro\.$/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog", { name: "Tout recommencer ?" })).toBeNull();
    expect(m.onRescanFaces).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Tout recommencer" }));
    // Escape closes the dialog, not the sheet under it.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Tout recommencer ?" })).toBeNull();
    expect(m.onCloseSettings).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Tout recommencer" }));
    fireEvent.click(screen.getByRole("button", { name: "Tout effacer" }));
    expect(m.onRescanFaces).toHaveBeenLastCalledWith(false);
    expect(screen.queryByRole("dialog", { name: "Tout recommencer ?" })).toBeNull();
  });

  it("lists the hidden groups only when one exists, with Réafficher", () => {
    const people = [person(0, "Sans correspondance", 4, true), person(3, "Camille", 12)];
    const m = open({ people });
    expect(screen.queryByText("Groupes masqués")).toBeNull();
    m.rerender(<MainScreen {...m.props} people={[...people, person(8, "Jules", 2, true)]} />);
    expect(screen.getByText("Groupes masqués")).toBeTruthy();
    const rows = [...document.querySelectorAll(".hidden-groups li")].map((li) => li.textContent);
    expect(rows).toEqual(["JulesRéafficher"]);
    fireEvent.click(screen.getByRole("button", { name: "Réafficher" }));
    expect(m.onHidePerson).toHaveBeenCalledWith(8, false);
  });

  it("cannot check for updates twice at once, and shows the core's sentence", () => {
    const m = open({ checkingUpdate: true });
    const busy = screen.getByRole("button", { name: "Vérification…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    m.rerender(
      <MainScreen
        {...m.props}
        checkingUpdate={false}
        updateInfo={{
          currentVersion: "0.3.0",
          latestVersion: "0.3.0",
          updateAvailable: false,
          downloadUrl: "",
          msiUrl: null,
          message: "Vous avez la dernière version.",
        }}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Vérifier" }));
    expect(m.onCheckUpdate).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Vous avez la dernière version.")).toBeTruthy();
  });

  it.each([
    // the start-up record's recogniser, the credit the card gives for it
    ["sface-2021dec-int8", "Comparaison : SFace int8, OpenCV Zoo, licence Apache 2.0. Calcul local, sans envoi."],
    [
      "fr_feature-0.0.1-sum4",
      "Comparaison : fr_feature, faceplugin-face-recognition-js 0.0.1, licence MIT. Calcul local, sans envoi.",
    ],
    ["", null],
    ["inconnu", null],
  ])("credits the detector and the recogniser %j the program holds", (recogniser, credit) => {
    open({ recogniser });
    const notes = Array.from(sheet().querySelectorAll(".settings-card:last-child p"), (p) => p.textContent);
    expect(notes).toEqual(["", "Détection : YuNet, OpenCV Zoo, licence MIT.", ...(credit === null ? [] : [credit])]);
  });

  it("closes on Escape and on its backdrop", () => {
    const m = open();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(m.onCloseSettings).toHaveBeenCalledTimes(1);
    fireEvent.click(sheet().parentElement as HTMLElement);
    expect(m.onCloseSettings).toHaveBeenCalledTimes(2);
  });
});
