// The page parameter `ecran` chooses the screenshot mode and what it shows
// first; any other value, or none, starts the normal interface.
import type { ViewType } from "./bridge";

export interface ScreenSetup {
  view: ViewType;
  previewId: number | null;
  settingsOpen: boolean;
}

export const screenSetup: Readonly<Record<string, ScreenSetup>> = {
  bibliotheque: { view: "library", previewId: null, settingsOpen: false },
  trier: { view: "inbox", previewId: null, settingsOpen: false },
  corbeille: { view: "trash", previewId: null, settingsOpen: false },
  apercu: { view: "library", previewId: 11, settingsOpen: false },
  reglages: { view: "library", previewId: null, settingsOpen: true },
};

// The screenshot screen named by the query string, or null.
export function screenFromSearch(search: string): string | null {
  const value = new URLSearchParams(search).get("ecran");
  return value !== null && Object.hasOwn(screenSetup, value) ? value : null;
}
