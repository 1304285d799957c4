// "Tout recommencer ?": the guard before the face analysis starts again
// from nothing.
import { Sheet } from "../components/Sheet";
import { texts } from "../texts";

export function RestartFacesDialog({ onErase, onClose }: { onErase: () => void; onClose: () => void }) {
  return (
    <Sheet title={texts.restartFacesTitle} onBackdrop={onClose}>
      <p className="lead">{texts.restartFacesLead}</p>
      <div className="sheet-actions">
        <button type="button" className="text-btn" onClick={onClose}>
          {texts.cancel}
        </button>
        <button
          type="button"
          className="primary danger"
          onClick={() => {
            onErase();
            onClose();
          }}
        >
          {texts.eraseAll}
        </button>
      </div>
    </Sheet>
  );
}
