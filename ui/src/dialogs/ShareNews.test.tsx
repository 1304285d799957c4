// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MainScreen } from "../screens/MainScreen";
import { photo, screenProps } from "../testing/screenProps";

afterEach(cleanup);

const shareDialog = () => screen.queryByRole("dialog", { name: "Partager" });

describe("the share dialog", () => {
  it("opens from the selection bar with the selection, and keeps its tick from one opening to the next", () => {
    const props = screenProps({ media: [photo(4, "a.jpg"), photo(5, "b.jpg")], selected: [4, 5] });
    render(<MainScreen {...props} />);
    const bar = document.querySelector(".select-bar") as HTMLElement;
    fireEvent.click(within(bar).getByRole("button", { name: "Partager" }));
    const d = shareDialog() as HTMLElement;
    expect(
      within(d).getByText(/^Le gestionnaire de fichiers s'ouvre ensuite sur les copies sélectionnées : /),
    ).toBeTruthy();
    const tick = within(d).getByRole("checkbox", { name: "Copier dans un dossier plutôt que partager" });
    expect((tick as HTMLInputElement).checked).toBe(false);
    fireEvent.click(tick);
    fireEvent.click(within(d).getByRole("button", { name: "Annuler" }));
    expect(shareDialog()).toBeNull();

    fireEvent.click(within(bar).getByRole("button", { name: "Partager" }));
    expect((within(shareDialog() as HTMLElement).getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Compressée JPEG, côté long 1600 px" }));
    expect(props.mocks.onShare).toHaveBeenCalledWith([4, 5], true, true);
    expect(shareDialog()).toBeNull();
  });

  it("closes on Escape", () => {
    const props = screenProps({ media: [photo(4, "a.jpg")], selected: [4] });
    render(<MainScreen {...props} />);
    fireEvent.click(screen.getByRole("button", { name: "Partager" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(shareDialog()).toBeNull();
    expect(props.mocks.onClearSelect).not.toHaveBeenCalled();
  });

  it("is not offered in the trash", () => {
    render(<MainScreen {...screenProps({ view: { type: "trash" }, media: [photo(31, "a.jpg")], selected: [31] })} />);
    expect(screen.queryByRole("button", { name: "Partager" })).toBeNull();
  });
});

describe("the folder of a copy, typed where no folder chooser exists", () => {
  it("hands over the trimmed path typed, or nothing when given up", () => {
    const props = screenProps({ canPickFolder: false, copyAsk: { ids: [4], compressed: true } });
    const { rerender } = render(<MainScreen {...props} />);
    const d = screen.getByRole("dialog", { name: "Copier la version compressée" });
    fireEvent.change(within(d).getByRole("textbox", { name: "Chemin du dossier où copier les fichiers" }), {
      target: { value: "  /tmp/partage " },
    });
    fireEvent.click(within(d).getByRole("button", { name: "Copier" }));
    expect(props.mocks.onCopyPath).toHaveBeenCalledWith("/tmp/partage");
    rerender(<MainScreen {...props} copyAsk={{ ids: [4], compressed: false }} />);
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Copier les fichiers" })).getByRole("button", { name: "Annuler" }),
    );
    expect(props.mocks.onCopyPath).toHaveBeenLastCalledWith(null);
    rerender(<MainScreen {...props} copyAsk={null} />);
    expect(screen.queryByRole("dialog", { name: "Copier les fichiers" })).toBeNull();
  });
});

describe("the news dialog", () => {
  it("shows the version and fifteen paragraphs, and closes on Escape or Fermer", () => {
    render(<MainScreen {...screenProps()} />);
    fireEvent.click(screen.getByRole("button", { name: "Nouveautés" }));
    const d = screen.getByRole("dialog", { name: "Nouveautés" });
    const news = d.querySelector(".news") as HTMLElement;
    expect(news.querySelector(".news-version")?.textContent).toBe("Version 0.3.0");
    expect(news.querySelectorAll("p:not(.news-version)")).toHaveLength(15);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Nouveautés" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Nouveautés" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Nouveautés" })).getByRole("button", { name: "Fermer" }));
    expect(screen.queryByRole("dialog", { name: "Nouveautés" })).toBeNull();
  });
});
