// The bar under the header while media are selected: how many, and what to
// do with them ("Ranger" into a folder, "Partager", the trash; in the trash, restore or
// delete for ever), with the "Ranger dans" panel hanging from its button.
import { useState } from "react";
import type { FolderEntry } from "../bridge";
import { FolderPicker } from "../components/FolderPicker";
import { FolderIcon } from "../components/icons";
import { texts } from "../texts";

interface Props {
  selected: number[];
  isTrash: boolean;
  folders: FolderEntry[];
  pickerOpen: boolean;
  recentFolders: string[];
  onTogglePicker: () => void;
  onClosePicker: () => void;
  onPickFolder: (name: string) => void;
  onCreateFolder: (name: string) => void;
  onShare: () => void;
  onTrash: () => void;
  onRestore: () => void;
  onDeleteForever: () => void;
  onClearSelect: () => void;
}

export function SelectionBar(p: Props) {
  const [ranger, setRanger] = useState<HTMLButtonElement | null>(null);
  return (
    <div className="select-bar">
      <span className="select-count">{texts.selectedCount(p.selected.length)}</span>
      <div className="select-actions">
        {p.isTrash ? (
          <>
            <button type="button" className="ghost" onClick={p.onRestore}>
              {texts.restore}
            </button>
            <button type="button" className="ghost danger" onClick={p.onDeleteForever}>
              {texts.deleteForever}
            </button>
          </>
        ) : (
          <>
            <button
              ref={setRanger}
              type="button"
              className="primary ranger-btn"
              aria-expanded={p.pickerOpen}
              onClick={p.onTogglePicker}
            >
              <FolderIcon />
              {texts.sortInto}
              <span className="caret" aria-hidden="true">
                {texts.caret}
              </span>
            </button>
            <button type="button" className="ghost" onClick={p.onShare}>
              {texts.share}
            </button>
            <button type="button" className="ghost danger" onClick={p.onTrash}>
              {texts.toTrash}
            </button>
          </>
        )}
        <button type="button" className="select-clear" aria-label={texts.unselect} onClick={p.onClearSelect}>
          {texts.closeMark}
        </button>
      </div>
      {p.pickerOpen && !p.isTrash && (
        <FolderPicker
          anchor={ranger}
          folders={p.folders}
          recent={p.recentFolders}
          onPick={p.onPickFolder}
          onCreate={p.onCreateFolder}
          onClose={p.onClosePicker}
        />
      )}
    </div>
  );
}
