// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { screenFromSearch } from "../screenSetup";
import { ScreenshotRoot } from "./ScreenshotRoot";
import { sampleImage, samplePreview, sampleViewMedia } from "./screenshotSamples";

afterEach(cleanup);

const navCount = (label: string) =>
  within(screen.getByRole("button", { name: new RegExp(`^${label}`) })).queryByText(/^\d+$/)?.textContent;
const title = () => screen.getByRole("heading", { level: 1 }).textContent;
const names = (view: Parameters<typeof sampleViewMedia>[0]) => sampleViewMedia(view).map((m) => m.name);

describe("the screenshot mode", () => {
  it.each([
    // ecran, title, preview, settings
    ["bibliotheque", "Bibliothèque", null, false],
    ["trier", "À trier", null, false],
    ["corbeille", "Corbeille", null, false],
    ["apercu", "Bibliothèque", "plage.jpg", false],
    ["reglages", "Bibliothèque", null, true],
  ])("ecran=%s shows %s", (ecran, heading, preview, settings) => {
    expect(screenFromSearch(`?ecran=${ecran}`)).toBe(ecran);
    render(<ScreenshotRoot screen={ecran} />);
    expect(title()).toBe(heading);
    expect(navCount("Bibliothèque")).toBe("13");
    expect(navCount("À trier")).toBe("6");
    expect(navCount("Corbeille")).toBe("2");
    if (preview === null) expect(document.querySelector(".preview")).toBeNull();
    else expect(screen.getByRole("dialog", { name: preview })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Réglages" }) !== null).toBe(settings);
  });

  it.each(["", "?ecran=autre", "?ecran=", "?vue=apercu"])("%j starts the normal interface", (search) => {
    expect(screenFromSearch(search)).toBeNull();
  });

  it("opens the preview of plage.jpg, placed in Vacances", () => {
    render(<ScreenshotRoot screen="apercu" />);
    const preview = screen.getByRole("dialog", { name: "plage.jpg" });
    expect(preview.querySelector(".preview-meta")?.textContent).toBe("2 août 2026 · Vacances · 7 / 13");
    expect(preview.querySelector("img")?.getAttribute("src")).toBe(sampleImage(11));
    fireEvent.click(screen.getByRole("button", { name: "Photo suivante" }));
    expect(screen.getByRole("dialog", { name: "marche.jpg" })).toBeTruthy();
  });

  it("resizes the sample grid at once from the settings' slider", async () => {
    render(<ScreenshotRoot screen="reglages" />);
    const app = document.querySelector(".app") as HTMLElement;
    expect(app.style.getPropertyValue("--thumb")).toBe("180px");
    fireEvent.change(document.getElementById("thumb-size") as HTMLInputElement, { target: { value: "240" } });
    await waitFor(() => expect(app.style.getPropertyValue("--thumb")).toBe("240px"));
    expect(screen.getByText("Taille des miniatures · 240 px")).toBeTruthy();
  });

  it("lists the media of each view", () => {
    expect(names({ type: "inbox" })).toEqual([
      "IMG_5448.jpg",
      "IMG_5447.jpg",
      "IMG_5446.jpg",
      "IMG_5401.jpg",
      "IMG_5400.jpg",
      "clip.mp4",
    ]);
    expect(names({ type: "trash" })).toEqual(["ancien.jpg", "brouillon.jpg"]);
    expect(names({ type: "library" })).toHaveLength(13);
    expect(names({ type: "folder", name: "Vacances" })).toEqual(["plage.jpg", "marche.jpg", "soir.jpg", "route.jpg"]);
    expect(names({ type: "folder", name: "Vacances/Italie" })).toEqual([]);
    expect(names({ type: "person", id: 3, name: "Camille" })).toEqual([
      "IMG_5448.jpg",
      "IMG_5447.jpg",
      "IMG_5446.jpg",
      "IMG_5401.jpg",
    ]);
    expect(names({ type: "faces" })).toEqual([]);
  });

  it("places a preview in the trash or the inbox, and shows none for an item outside the view", () => {
    expect(samplePreview(31, { type: "trash" })).toMatchObject({ place: "Corbeille", native: true });
    expect(samplePreview(6, { type: "library" })).toMatchObject({ place: "À trier", kind: "video", native: false });
    expect(samplePreview(31, { type: "library" })).toBeNull();
  });

  it("draws each sample picture from the id's colour", () => {
    const svg = decodeURIComponent(sampleImage(9).slice("data:image/svg+xml;utf8,".length));
    expect(svg).toContain('width="480" height="360"');
    expect(svg).toContain('fill="#c4b49a"');
    expect(svg).toContain('<circle cx="170" cy="140" r="54" fill="#fbfbf9" opacity="0.35"/>');
    expect(svg).toContain('<rect y="250" width="480" height="110" fill="#2c2a26" opacity="0.18"/>');
  });

  it("shows the sample people in the faces view, the group without a person first", () => {
    render(<ScreenshotRoot screen="bibliotheque" />);
    fireEvent.click(screen.getByRole("button", { name: /^Visages/ }));
    const cards = [...document.querySelectorAll(".person-card .person-name")].map((n) => n.textContent);
    expect(cards).toEqual(["Sans correspondance", "Camille", "Jules"]);
  });
});
