// Deleting folders that hold photos or videos, or sub-folders: what they
// hold, and where it goes ("À trier" or the trash).
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { photoVideoText, texts } from "../texts";
import type { FolderDialog } from "./useFolderDeletion";

interface Props {
  dialog: FolderDialog;
  onDelete: (destination: "inbox" | "trash") => void;
  onClose: () => void;
}

export function FolderDeleteDialog({ dialog, onDelete, onClose }: Props) {
  const { tally, nested } = dialog;
  const held = tally ? tally.photos + tally.videos : 0;
  let actions;
  if (tally === null) {
    actions = null;
  } else if (held === 0) {
    actions = (
      <button type="button" className="primary" onClick={() => onDelete("inbox")}>
        {texts.deleteLabel}
      </button>
    );
  } else {
    actions = (
      <>
        <button type="button" className="ghost" onClick={() => onDelete("inbox")}>
          {texts.toInbox}
        </button>
        <button type="button" className="ghost danger" onClick={() => onDelete("trash")}>
          {texts.toTrashBin}
        </button>
      </>
    );
  }
  return (
    <Sheet title={texts.deleteFoldersTitle(dialog.folders.length)} onBackdrop={onClose}>
      {/* Until the core has counted, a waiting line and no destination. */}
      <p className="lead" data-testid="folder-tally">
        {tally === null ? texts.loading : photoVideoText(tally.photos, tally.videos) + (nested ? texts.nestedNote : "")}
      </p>
      {held > 0 && <p className="lead">{texts.whereMediaGo}</p>}
      <SheetFoot label={texts.cancel} onLeave={onClose}>
        {actions}
      </SheetFoot>
    </Sheet>
  );
}
