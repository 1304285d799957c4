import { describe, expect, it } from "vitest";
import { keyAction, type KeyState } from "./keyboard";

const idle: KeyState = {
  pickerOpen: false,
  folderMenuOpen: false,
  restartFacesOpen: false,
  settingsOpen: false,
  previewOpen: false,
  confirmPending: false,
  newsOpen: false,
  shareOpen: false,
  importOpen: false,
  importRunning: false,
  selectionCount: 0,
  isTrash: false,
};

describe("the keyboard map", () => {
  it.each<[string, string, "text" | "input" | "other", Partial<KeyState>, string | null]>([
    ["Escape closes the picker first", "Escape", "other", { pickerOpen: true, previewOpen: true }, "closePicker"],
    ["...even from a text field", "Escape", "text", { pickerOpen: true }, "closePicker"],
    ["then the folder menu", "Escape", "other", { folderMenuOpen: true, settingsOpen: true }, "closeFolderMenu"],
    ["then the faces restart prompt", "Escape", "text", { restartFacesOpen: true }, "closeRestartFaces"],
    ["the settings from a text field", "Escape", "text", { settingsOpen: true }, "closeSettings"],
    [
      "not the settings under a confirmation, from a text field",
      "Escape",
      "text",
      { settingsOpen: true, confirmPending: true },
      null,
    ],
    ["Escape in a text field does nothing else", "Escape", "text", { selectionCount: 2, previewOpen: true }, null],
    ["Escape on a checkbox counts as no field", "Escape", "input", { selectionCount: 2 }, "clearSelection"],
    ["the news before the share dialog", "Escape", "other", { newsOpen: true, shareOpen: true }, "closeNews"],
    ["the share dialog", "Escape", "other", { shareOpen: true, previewOpen: true }, "closeShare"],
    [
      "a preview over a selection closes, the selection stays",
      "Escape",
      "other",
      { previewOpen: true, selectionCount: 2 },
      "closePreview",
    ],
    ["a preview over the settings sheet", "Escape", "other", { previewOpen: true, settingsOpen: true }, "closePreview"],
    ["the import sheet", "Escape", "other", { importOpen: true, selectionCount: 1 }, "closeImport"],
    ["not the import sheet while an import runs", "Escape", "other", { importOpen: true, importRunning: true }, null],
    ["then the selection", "Escape", "other", { selectionCount: 1 }, "clearSelection"],
    ["Escape with nothing open", "Escape", "other", {}, null],
    ["ArrowRight steps the preview", "ArrowRight", "other", { previewOpen: true }, "next"],
    ["ArrowLeft steps back", "ArrowLeft", "other", { previewOpen: true }, "previous"],
    ["arrows without a preview do nothing", "ArrowRight", "other", { selectionCount: 3 }, null],
    ["arrows on a slider do nothing", "ArrowRight", "input", { previewOpen: true }, null],
    ["Delete trashes the previewed item", "Delete", "other", { previewOpen: true, selectionCount: 2 }, "trashPreview"],
    ["Delete trashes the selection", "Delete", "other", { selectionCount: 2 }, "trashSelection"],
    ["Delete with nothing selected", "Delete", "other", {}, null],
    [
      "Delete does nothing in the trash",
      "Delete",
      "other",
      { isTrash: true, selectionCount: 2, previewOpen: true },
      null,
    ],
    ["Delete does nothing in an input", "Delete", "input", { selectionCount: 2 }, null],
    ["Delete does nothing in a text field", "Delete", "text", { selectionCount: 2 }, null],
  ])("%s", (_name, key, target, state, action) => expect(keyAction(key, target, { ...idle, ...state })).toBe(action));
});
