// The folders: making, renaming and deleting them, and whether an emptied
// folder is asked about before it goes.  The view follows a folder renamed
// or deleted under it.
import * as cmd from "../../bridge";
import { folderIsDeleted, renamedPath } from "../rootRules";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

export interface FolderHandlers {
  onCreateFolder(name: string, parent: string | null): void;
  onRenameFolder(path: string, newName: string): void;
  onDeleteFolders(paths: string[], destination: "inbox" | "trash"): void;
  onAskEmptyFolder(ask: boolean): void;
}

export const folderHandlerNames = handlerNames<FolderHandlers>({
  onCreateFolder: true,
  onRenameFolder: true,
  onDeleteFolders: true,
  onAskEmptyFolder: true,
});

export function folderHandlers({ current, key, applyCall, switchView }: RootContext): FolderHandlers {
  return {
    onCreateFolder: (name, parent) => applyCall(cmd.createFolder(name, parent, key())),
    onRenameFolder: (path, newName) =>
      applyCall(cmd.renameFolder(path, newName, key()), () => {
        const view = current().screen.view;
        if (view.type !== "folder") return;
        const moved = renamedPath(view.name ?? "", path, newName);
        if (moved !== view.name) switchView({ type: "folder", name: moved });
      }),
    onDeleteFolders: (paths, destination) =>
      applyCall(cmd.deleteFolders(paths, destination, key()), () => {
        if (folderIsDeleted(current().screen.view, paths)) switchView({ type: "library" });
      }),
    onAskEmptyFolder: (ask) => applyCall(cmd.setEmptyFolderPrompt(ask, key())),
  };
}
