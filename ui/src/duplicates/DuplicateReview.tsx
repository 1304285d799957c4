// The stage of the duplicates view: each group of copies with its best copy
// ticked; "Mettre les autres à la corbeille" sends every copy not ticked to
// the trash in one request.  It calls its two commands itself.
import { useEffect, useState } from "react";
import { applyDuplicates, listDuplicates, type DuplicateGroup } from "../bridge";
import { EmptyState } from "../components/EmptyState";
import { SheetFoot } from "../components/SheetFoot";
import { sizeText, texts } from "../texts";

// For each group in order, the keys of its copies that are not ticked.
export function othersOf(groups: readonly DuplicateGroup[], chosen: ReadonlyMap<number, string>): string[] {
  return groups.flatMap((g, i) => g.copies.map((c) => c.key).filter((key) => key !== chosen.get(i)));
}

export function DuplicateReview({ onDone }: { onDone: () => void }) {
  const [groups, setGroups] = useState<DuplicateGroup[] | null>(null);
  const [chosen, setChosen] = useState<Map<number, string>>(new Map());
  const [applying, setApplying] = useState(false);

  useEffect(() => {
    let gone = false;
    listDuplicates().then(
      (list) => {
        if (gone) return;
        setGroups(list);
        setChosen(new Map(list.map((g, i) => [i, g.best])));
      },
      () => !gone && setGroups([]),
    );
    return () => {
      gone = true;
    };
  }, []);

  if (groups === null) {
    return (
      <div className="grid-scroll">
        <p className="lead">{texts.loading}</p>
      </div>
    );
  }
  if (groups.length === 0) {
    return (
      <div className="grid-scroll">
        <EmptyState view={{ type: "duplicates" }} loading={false} />
      </div>
    );
  }
  const trashOthers = () => {
    setApplying(true);
    applyDuplicates(othersOf(groups, chosen), "library").then(onDone, () => setApplying(false));
  };
  return (
    <div className="grid-scroll dup-scroll">
      <p className="lead">{texts.duplicatesLead}</p>
      {groups.map((group, i) => (
        <div key={group.copies.map((c) => c.key).join("-")} className="dup-group">
          {group.copies.map((copy) => {
            const on = chosen.get(i) === copy.key;
            return (
              <label key={copy.key} className={on ? "dup-card on" : "dup-card"}>
                <input
                  type="radio"
                  name={`dup-${i}`}
                  checked={on}
                  onChange={() => setChosen(new Map(chosen).set(i, copy.key))}
                />
                <strong>{copy.name}</strong>
                <span className="dup-folder">{copy.folder}</span>
                <span className="dup-size">
                  {sizeText(copy.bytes)}
                  {copy.width > 0 && copy.height > 0 && ` · ${copy.width} × ${copy.height}`}
                </span>
              </label>
            );
          })}
        </div>
      ))}
      <SheetFoot label={texts.later} onLeave={onDone}>
        <button type="button" className="primary" disabled={applying} onClick={trashOthers}>
          {texts.trashOthers}
        </button>
      </SheetFoot>
    </div>
  );
}
