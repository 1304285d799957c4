// The preview's foot in a person's view: "Pas cette personne" and
// "Définir comme photo du groupe" for a named group, and "Déplacer vers…"
// with its panel of persons (first "Nouveau groupe" in the view of the
// faces without a person).
import type { PersonEntry } from "../bridge";
import { texts } from "../texts";

interface Props {
  personId: number;
  previewId: number;
  people: PersonEntry[];
  moveOpen: boolean;
  onMoveOpen: (open: boolean) => void;
  onRejectPhoto: (mediaId: number, personId: number) => void;
  onSetCover: (personId: number, mediaId: number) => void;
  onMovePhoto: (mediaId: number, fromId: number, toId: number) => void;
  onCreatePerson: (mediaId: number) => void;
}

export function PersonPreviewActions(p: Props) {
  const { personId, previewId } = p;
  const targets = p.people.filter((person) => person.id !== 0 && person.id !== personId);
  const choose = (act: () => void) => () => {
    p.onMoveOpen(false);
    act();
  };
  return (
    <>
      {personId !== 0 && (
        <>
          <button type="button" className="preview-action" onClick={() => p.onRejectPhoto(previewId, personId)}>
            {texts.notThisPerson}
          </button>
          <button type="button" className="preview-action" onClick={() => p.onSetCover(personId, previewId)}>
            {texts.setCover}
          </button>
        </>
      )}
      <span className="person-move-wrap">
        <button
          type="button"
          className="preview-action"
          aria-expanded={p.moveOpen}
          onClick={() => p.onMoveOpen(!p.moveOpen)}
        >
          {texts.moveTo}
        </button>
        {p.moveOpen && (
          <div className="person-move">
            {personId === 0 && (
              <button type="button" onClick={choose(() => p.onCreatePerson(previewId))}>
                {texts.newGroup}
              </button>
            )}
            {targets.map((person) => (
              <button
                key={person.id}
                type="button"
                onClick={choose(() => p.onMovePhoto(previewId, personId, person.id))}
              >
                {person.name}
              </button>
            ))}
          </div>
        )}
      </span>
    </>
  );
}
