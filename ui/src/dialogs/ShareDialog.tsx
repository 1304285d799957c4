// The share dialog: the file as it is or a smaller JPEG copy, through the
// system's share sheet or, with the tick, copied into a folder.
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

interface Props {
  ids: number[];
  toFolder: boolean;
  onToFolder: (toFolder: boolean) => void;
  onShare: (ids: number[], compressed: boolean, toFolder: boolean) => void;
  onClose: () => void;
}

export function ShareDialog({ ids, toFolder, onToFolder, onShare, onClose }: Props) {
  const choice = (title: string, note: string, compressed: boolean) => (
    <button
      type="button"
      className="choice"
      onClick={() => {
        onClose();
        onShare(ids, compressed, toFolder);
      }}
    >
      <span className="choice-title">{title}</span>
      <span className="choice-note">{note}</span>
    </button>
  );
  return (
    <Sheet title={texts.share} onBackdrop={onClose}>
      <p className="lead">{texts.shareLead}</p>
      <div className="choice-list">
        {choice(texts.shareOriginal, texts.shareOriginalNote, false)}
        {choice(texts.shareCompressed, texts.shareCompressedNote, true)}
      </div>
      <label className="check-row ask-empty share-folder">
        <input type="checkbox" checked={toFolder} onChange={(e) => onToFolder(e.target.checked)} />
        {texts.shareToFolder}
      </label>
      <SheetFoot label={texts.cancel} onLeave={onClose} />
    </Sheet>
  );
}
