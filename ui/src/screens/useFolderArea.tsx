// The main screen's folders: the tree with its picked folders and its menu,
// and the flow that deletes folders (the empty-folder prompt, the dialog
// that asks where their media go), in the slots the screen draws them in.
import { useCallback, useState } from "react";
import type { OpenMenu } from "../components/placeMenu";
import type { FolderHandlers } from "../roots/handlers/folders";
import type { SortingHandlers } from "../roots/handlers/sorting";
import type { ViewHandlers } from "../roots/handlers/view";
import { EmptyFolderPrompt } from "./EmptyFolderPrompt";
import { FolderDeleteDialog } from "./FolderDeleteDialog";
import { FolderTree } from "./FolderTree";
import type { RootValues } from "./mainScreenProps";
import { useFolderDeletion } from "./useFolderDeletion";

type Props = Pick<RootValues, "view" | "folders" | "askEmptyFolder"> &
  FolderHandlers &
  Pick<SortingHandlers, "onMove"> &
  Pick<ViewHandlers, "onView">;

// `onClosePicker` closes the selection bar's "Ranger dans" picker.
export function useFolderArea(p: Props, onClosePicker: () => void) {
  const [pickedFolders, setPickedFolders] = useState<string[]>([]);
  const [folderMenu, setFolderMenu] = useState<OpenMenu | null>(null);
  const closeMenu = useCallback(() => setFolderMenu(null), []);
  const deletion = useFolderDeletion({
    folders: p.folders,
    askEmptyFolder: p.askEmptyFolder,
    onDeleteFolders: p.onDeleteFolders,
    clearPicked: () => setPickedFolders([]),
  });

  return {
    menuOpen: folderMenu !== null,
    closeMenu,
    tree: (
      <FolderTree
        view={p.view}
        folders={p.folders}
        picked={pickedFolders}
        onPicked={setPickedFolders}
        menu={folderMenu}
        onMenu={setFolderMenu}
        onView={p.onView}
        onCreateFolder={p.onCreateFolder}
        onRenameFolder={p.onRenameFolder}
        onMove={p.onMove}
        onDeleteFolders={deletion.start}
        onClosePicker={onClosePicker}
      />
    ),
    emptyPrompt: deletion.emptyFolders && (
      <EmptyFolderPrompt
        folders={deletion.emptyFolders}
        onClose={deletion.closeEmpty}
        onDelete={(dontAskAgain) => {
          const folders = deletion.emptyFolders ?? [];
          deletion.closeEmpty();
          setPickedFolders([]);
          if (dontAskAgain) p.onAskEmptyFolder(false);
          p.onDeleteFolders(folders, "inbox");
        }}
      />
    ),
    deleteDialog: deletion.dialog && (
      <FolderDeleteDialog
        dialog={deletion.dialog}
        onClose={deletion.closeDialog}
        onDelete={(destination) => {
          const folders = deletion.dialog?.folders ?? [];
          setPickedFolders([]);
          deletion.closeDialog();
          p.onDeleteFolders(folders, destination);
        }}
      />
    ),
  };
}
