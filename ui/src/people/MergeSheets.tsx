// The two steps of a merge asked from the menu or by a drop: the list
// "Fusionner avec…" and the confirmation that names the group kept.
import { useEffect, useRef } from "react";
import type { PersonEntry } from "../bridge";
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";
import { keptName } from "./personRules";

export function MergeList({
  people,
  sourceId,
  onPick,
  onClose,
}: {
  people: PersonEntry[];
  sourceId: number;
  onPick: (intoId: number) => void;
  onClose: () => void;
}) {
  const targets = people.filter((p) => p.id !== 0 && p.id !== sourceId);
  return (
    <Sheet title={texts.mergeWith} onBackdrop={onClose}>
      <div className="people-merge">
        {targets.map((p) => (
          <button key={p.id} type="button" onClick={() => onPick(p.id)}>
            {p.name} <span className="folder-count">{p.count}</span>
          </button>
        ))}
      </div>
      <SheetFoot label={texts.cancel} onLeave={onClose} />
    </Sheet>
  );
}

export function MergeConfirm({
  from,
  into,
  onMerge,
  onClose,
}: {
  from: PersonEntry;
  into: PersonEntry;
  onMerge: () => void;
  onClose: () => void;
}) {
  const primary = useRef<HTMLButtonElement>(null);
  useEffect(() => primary.current?.focus(), []);
  return (
    <div className="overlay" onClick={onClose}>
      <div
        className="sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="merge-title"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id="merge-title">{texts.mergeTitle(from.name, into.name)}</h2>
        <p className="lead">{texts.mergeLead(from.count, into.count, into.name, keptName(from, into))}</p>
        <SheetFoot label={texts.cancel} onLeave={onClose}>
          <button
            ref={primary}
            type="button"
            className="primary"
            onClick={() => {
              onMerge();
              onClose();
            }}
          >
            {texts.merge}
          </button>
        </SheetFoot>
      </div>
    </div>
  );
}
