// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MainScreen } from "../screens/MainScreen";
import type { MainScreenProps } from "../screens/mainScreenProps";
import { screenProps } from "../testing/screenProps";
import { lastBackupText } from "./BackupDialog";

afterEach(cleanup);

function openBackup(overrides: Partial<MainScreenProps> = {}) {
  const props = screenProps(overrides);
  const view = render(<MainScreen {...props} />);
  fireEvent.click(screen.getByRole("button", { name: "Sauvegarde" }));
  return { ...props.mocks, ...view };
}

const dialog = () => screen.queryByRole("dialog", { name: "Copie de sauvegarde" });

describe("the backup dialog", () => {
  it("without a folder: no copy, and the path box says so", () => {
    const m = openBackup();
    const d = dialog() as HTMLElement;
    expect(within(d).getByText("Aucun dossier choisi")).toBeTruthy();
    expect(within(d).getByText("Pas encore de copie.")).toBeTruthy();
    expect((within(d).getByRole("button", { name: "Copier maintenant" }) as HTMLButtonElement).disabled).toBe(true);
    // The mirror flag is sent even so (with the empty path, by the root).
    fireEvent.click(within(d).getByRole("checkbox", { name: "Refléter aussi les suppressions" }));
    expect(m.onBackupMirror).toHaveBeenCalledWith(true);
    fireEvent.click(within(d).getByRole("button", { name: "Choisir" }));
    expect(m.onPickBackup).toHaveBeenCalledWith();
  });

  it("with a folder: the last copy's date, and a copy that closes the dialog", () => {
    const m = openBackup({ backupPath: "/media/disque/copie", backupAt: "2025-03-07T18:05:41", backupMirror: true });
    const d = dialog() as HTMLElement;
    expect(within(d).getByText("/media/disque/copie")).toBeTruthy();
    expect(within(d).getByText("Dernière copie : 7 mars 2025 à 18:05")).toBeTruthy();
    expect((within(d).getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(d).getByRole("button", { name: "Copier maintenant" }));
    expect(m.onRunBackup).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
  });

  it("takes a typed folder where no folder chooser exists", () => {
    const m = openBackup({ canPickFolder: false });
    fireEvent.click(screen.getByRole("button", { name: "Choisir" }));
    const field = screen.getByRole("textbox", { name: "Chemin du dossier de la copie de sauvegarde" });
    fireEvent.change(field, { target: { value: "/media/disque" } });
    fireEvent.submit(field.closest("form") as HTMLFormElement);
    expect(m.onPickBackup).toHaveBeenCalledWith("/media/disque");
  });

  it("closes through Fermer and its backdrop", () => {
    openBackup();
    fireEvent.click(within(dialog() as HTMLElement).getByRole("button", { name: "Fermer" }));
    expect(dialog()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sauvegarde" }));
    fireEvent.click((dialog() as HTMLElement).parentElement as HTMLElement);
    expect(dialog()).toBeNull();
  });

  it.each([
    ["", "Pas encore de copie."],
    ["2025-03-07T18:05:41", "Dernière copie : 7 mars 2025 à 18:05"],
    ["2026-12-31T09:00:00", "Dernière copie : 31 décembre 2026 à 09:00"],
  ])("words the last copy %s", (at, text) => expect(lastBackupText(at)).toBe(text));
});
