// Deleting folders that hold nothing, with the choice never to be asked again.
import { useState } from "react";
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

interface Props {
  folders: string[];
  onDelete: (dontAskAgain: boolean) => void;
  onClose: () => void;
}

export function EmptyFolderPrompt({ folders, onDelete, onClose }: Props) {
  const [dontAskAgain, setDontAskAgain] = useState(false);
  return (
    <Sheet title={texts.deleteEmptyTitle(folders.length)} onBackdrop={onClose}>
      <label className="check-row">
        <input
          type="checkbox"
          className="ask-empty"
          checked={dontAskAgain}
          onChange={(e) => setDontAskAgain(e.target.checked)}
        />
        {texts.dontAskEmpty}
      </label>
      <SheetFoot label={texts.cancel} onLeave={onClose}>
        <button type="button" className="primary" onClick={() => onDelete(dontAskAgain)}>
          {texts.deleteLabel}
        </button>
      </SheetFoot>
    </Sheet>
  );
}
