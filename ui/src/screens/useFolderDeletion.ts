// The flow that deletes one or several folders: at once, through the
// empty-folder prompt, or through the dialog that counts their photos and
// videos (asked of the core here) and asks where they go.
import { useCallback, useRef, useState } from "react";
import { folderTally, type FolderEntry } from "../bridge";
import { folderDeletion } from "./sortingRules";

export interface FolderDialog {
  folders: string[];
  nested: boolean;
  // Null until the core has counted; a failed count leaves zeros.
  tally: { photos: number; videos: number } | null;
}

interface Options {
  folders: readonly FolderEntry[];
  askEmptyFolder: boolean;
  onDeleteFolders: (paths: string[], destination: "inbox" | "trash") => void;
  clearPicked: () => void;
}

export function useFolderDeletion({ folders, askEmptyFolder, onDeleteFolders, clearPicked }: Options) {
  const [dialog, setDialog] = useState<FolderDialog | null>(null);
  const [emptyFolders, setEmptyFolders] = useState<string[] | null>(null);
  // Counts the dialogs opened: a count that comes back for an earlier one is dropped.
  const opened = useRef(0);

  const closeDialog = useCallback(() => {
    opened.current++;
    setDialog(null);
  }, []);

  // A dialog still open for other folders is dropped first.
  const start = (names: readonly string[]) => {
    closeDialog();
    const plan = folderDeletion(names, folders, askEmptyFolder);
    if (plan.kind === "now") {
      onDeleteFolders(plan.folders, "inbox");
      clearPicked();
      return;
    }
    if (plan.kind === "empty") {
      setEmptyFolders(plan.folders);
      return;
    }
    const mine = ++opened.current;
    setDialog({ folders: plan.folders, nested: plan.nested, tally: null });
    const settle = (tally: { photos: number; videos: number }) => {
      if (opened.current === mine) setDialog((d) => (d ? { ...d, tally } : d));
    };
    folderTally(plan.folders).then(
      (t) => settle({ photos: t.photos, videos: t.videos }),
      () => settle({ photos: 0, videos: 0 }),
    );
  };

  return { dialog, emptyFolders, start, closeDialog, closeEmpty: () => setEmptyFolders(null) };
}
