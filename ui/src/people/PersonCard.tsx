// One round card of the faces view: the cover (a click opens the person),
// the name (a click starts the rename) or its edit, the count and "⋯".
// Cards other than the group without a person are dragged onto one another
// to merge them.
import type { DragEvent, FormEvent } from "react";
import { fileUrl, type PersonEntry } from "../bridge";
import { leaveHandler, textDropHandler } from "../components/dropTarget";
import { MoreButton } from "../components/MoreButton";
import { texts } from "../texts";
import { personPayload } from "./personRules";

// The cover's address; a cover changed since the page opened is asked for
// with the change's number, which the local-file routes ignore.
export function coverUrl(path: string, version: number): string {
  return version > 0 ? `${fileUrl(path)}?v=${version}` : fileUrl(path);
}

interface Props {
  person: PersonEntry;
  coverVersion: number;
  over: boolean;
  renaming: boolean;
  nameText: string;
  menuOpen: boolean;
  onOpen: () => void;
  onStartRename: () => void;
  onNameText: (text: string) => void;
  onRenameDone: () => void;
  onMore: (button: HTMLElement) => void;
  onDragStart: () => void;
  onDragEnd: () => void;
  onDragOver: (e: DragEvent) => void;
  onDragLeave: () => void;
  onDrop: (payload: string) => void;
}

export function PersonCard(p: Props) {
  const { person } = p;
  const named = person.id !== 0;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    p.onRenameDone();
  };
  const start = (e: DragEvent) => {
    e.dataTransfer.setData("text/plain", personPayload(person.id));
    e.dataTransfer.effectAllowed = "all";
    p.onDragStart();
  };
  const leave = leaveHandler(p.onDragLeave);
  const drop = textDropHandler(p.onDrop);
  return (
    <div
      className={p.over ? "person-card over" : "person-card"}
      data-person={person.id}
      onDragEnter={p.onDragOver}
      onDragOver={p.onDragOver}
      onDragLeave={leave}
      onDrop={drop}
    >
      <button
        type="button"
        className="person-face"
        aria-label={person.name}
        draggable={named}
        onDragStart={named ? start : undefined}
        onDragEnd={named ? p.onDragEnd : undefined}
        onClick={p.onOpen}
      >
        {person.cover ? (
          <img src={coverUrl(person.cover, p.coverVersion)} alt="" draggable={false} />
        ) : (
          <span className="person-fallback" />
        )}
      </button>
      {p.renaming ? (
        <form className="person-rename" onSubmit={submit}>
          <input
            value={p.nameText}
            autoFocus
            aria-label={texts.personNameLabel}
            onChange={(e) => p.onNameText(e.target.value)}
            onBlur={p.onRenameDone}
          />
        </form>
      ) : named ? (
        <button type="button" className="person-name" onClick={p.onStartRename}>
          {person.name}
        </button>
      ) : (
        <span className="person-name">{person.name}</span>
      )}
      <span className="folder-count">{person.count}</span>
      {named && <MoreButton label={texts.personActions(person.name)} open={p.menuOpen} onMore={p.onMore} />}
    </div>
  );
}
