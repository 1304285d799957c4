// The main screen's keyboard map: for one key press, the first rule that
// applies.  Pure: the screen carries the action out.
export type KeyTarget = "text" | "input" | "other";

export interface KeyState {
  pickerOpen: boolean;
  folderMenuOpen: boolean;
  restartFacesOpen: boolean;
  settingsOpen: boolean;
  previewOpen: boolean;
  confirmPending: boolean;
  newsOpen: boolean;
  shareOpen: boolean;
  importOpen: boolean;
  importRunning: boolean;
  selectionCount: number;
  isTrash: boolean;
}

export type KeyAction =
  | "closePicker"
  | "closeFolderMenu"
  | "closeRestartFaces"
  | "closeSettings"
  | "closeNews"
  | "closeShare"
  | "closeImport"
  | "clearSelection"
  | "closePreview"
  | "previous"
  | "next"
  | "trashPreview"
  | "trashSelection";

// A text field is a multi-line box or a one-line input of any type but
// range, checkbox and radio; any other input is an input.
export function keyTarget(target: EventTarget | null): KeyTarget {
  if (typeof HTMLTextAreaElement !== "undefined" && target instanceof HTMLTextAreaElement) return "text";
  if (typeof HTMLInputElement !== "undefined" && target instanceof HTMLInputElement) {
    return ["range", "checkbox", "radio"].includes(target.type) ? "input" : "text";
  }
  return "other";
}

export function keyAction(key: string, target: KeyTarget, s: KeyState): KeyAction | null {
  const escape = key === "Escape";
  if (escape && s.pickerOpen) return "closePicker";
  if (escape && s.folderMenuOpen) return "closeFolderMenu";
  if (escape && s.restartFacesOpen) return "closeRestartFaces";
  if (escape && s.settingsOpen && !s.previewOpen && !s.confirmPending) return "closeSettings";
  if (target === "text" || (target === "input" && !escape)) return null;
  if (escape) {
    if (s.newsOpen) return "closeNews";
    if (s.shareOpen) return "closeShare";
    if (s.previewOpen) return "closePreview";
    if (s.settingsOpen) return "closeSettings";
    if (s.importOpen && !s.importRunning) return "closeImport";
    if (s.selectionCount > 0) return "clearSelection";
    return null;
  }
  if (s.previewOpen && key === "ArrowRight") return "next";
  if (s.previewOpen && key === "ArrowLeft") return "previous";
  if (key === "Delete" && !s.isTrash) {
    if (s.previewOpen) return "trashPreview";
    if (s.selectionCount > 0) return "trashSelection";
  }
  return null;
}
