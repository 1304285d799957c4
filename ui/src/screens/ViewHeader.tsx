// The header of the main column: the view's title, its count line, and the
// actions on the right.
import type { ViewRef } from "../bridge";
import { texts, viewTitle } from "../texts";

interface Props {
  view: ViewRef;
  countLine: string;
  onView: (view: ViewRef) => void;
  onOpenImport: () => void;
  canEmptyTrash: boolean;
  onEmptyTrash: () => void;
}

export function ViewHeader({ view, countLine, onView, onOpenImport, canEmptyTrash, onEmptyTrash }: Props) {
  return (
    <header className="top">
      <div className="title-block">
        <div className="title-line">
          <h1>{viewTitle(view)}</h1>
          {view.type === "person" && (
            <button type="button" className="text-btn back-faces" onClick={() => onView({ type: "faces" })}>
              {texts.backToFaces}
            </button>
          )}
        </div>
        <div className="count-line" data-testid="count-line">
          {countLine}
        </div>
      </div>
      <div className="actions">
        {canEmptyTrash && (
          <button type="button" className="ghost danger" onClick={onEmptyTrash}>
            {texts.emptyTrash}
          </button>
        )}
        <button type="button" className="primary" onClick={onOpenImport}>
          {texts.importButton}
        </button>
      </div>
    </header>
  );
}
