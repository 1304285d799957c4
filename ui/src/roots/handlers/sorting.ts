// Selection and sorting: the selection, the trash and what comes back from
// it, and moving media into a folder.
import * as cmd from "../../bridge";
import { previewAfterTrash } from "../rootRules";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

export interface SortingHandlers {
  onToggleSelect(id: number, range: boolean): void;
  onClearSelect(): void;
  onTrash(ids: number[]): void;
  onRestore(ids: number[]): void;
  onDeleteForever(ids: number[]): void;
  onEmptyTrash(): void;
  onMove(folder: string, ids: number[]): void;
}

export const sortingHandlerNames = handlerNames<SortingHandlers>({
  onToggleSelect: true,
  onClearSelect: true,
  onTrash: true,
  onRestore: true,
  onDeleteForever: true,
  onEmptyTrash: true,
  onMove: true,
});

export function sortingHandlers({
  current,
  dispatch,
  key,
  applyCall,
  closePreviewIf,
  previewAmong,
}: RootContext): SortingHandlers {
  return {
    onToggleSelect: (id, range) => dispatch({ type: "toggleSelect", id, range }),
    onClearSelect: () => dispatch({ type: "clearSelection" }),
    onTrash: (ids) => {
      const before = current().screen.media;
      const shown = current().screen.previewId;
      const position = shown === null ? -1 : before.findIndex((m) => m.id === shown);
      applyCall(cmd.trashMedia(ids, key()), (s) => {
        if (shown !== null && ids.includes(shown)) {
          dispatch({ type: "preview", id: previewAfterTrash(before, s.media, position, ids) });
        }
      });
    },
    onRestore: (ids) => applyCall(cmd.restoreMedia(ids, key()), () => closePreviewIf(previewAmong(ids))),
    onDeleteForever: (ids) => applyCall(cmd.deleteForever(ids, key()), () => closePreviewIf(previewAmong(ids))),
    onEmptyTrash: () => applyCall(cmd.emptyTrash(key())),
    onMove: (folder, ids) =>
      applyCall(cmd.moveToFolder(ids, folder, key()), () => {
        dispatch({ type: "clearSelection" });
        closePreviewIf(previewAmong(ids) && current().screen.view.type === "inbox");
      }),
  };
}
