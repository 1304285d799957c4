// The stage of the faces view: the person cards, their menu, rename in
// place, merging from the menu or by dragging a card onto another (always
// confirmed first) and the deletion of a group (confirmed too).
import { useCallback, useRef, useState, type DragEvent } from "react";
import type { PersonEntry, ViewRef } from "../bridge";
import { EmptyState } from "../components/EmptyState";
import { menuAt, type OpenMenu } from "../components/placeMenu";
import { ConfirmSheet } from "../screens/ConfirmSheet";
import { texts } from "../texts";
import { MergeConfirm, MergeList } from "./MergeSheets";
import { PersonCard } from "./PersonCard";
import { PersonMenu } from "./PersonMenu";
import { droppedPerson, shownPeople } from "./personRules";

const MENU_WIDTH = 220;
const MENU_HEIGHT = 168;
const FACES_VIEW: ViewRef = { type: "faces" };

interface Props {
  people: PersonEntry[];
  coverVersion: number;
  onOpen: (person: PersonEntry) => void;
  onRename: (id: number, name: string) => void;
  onMerge: (fromId: number, intoId: number) => void;
  onHide: (id: number, hidden: boolean) => void;
  onDelete: (id: number) => void;
}

interface MergeRequest {
  fromId: number;
  intoId: number;
}

export function PeopleGrid({ people, coverVersion, onOpen, onRename, onMerge, onHide, onDelete }: Props) {
  const [personMenu, setPersonMenu] = useState<OpenMenu | null>(null);
  const [renamingPerson, setRenamingPerson] = useState<number | null>(null);
  const [personNameText, setPersonNameText] = useState("");
  const [mergeSource, setMergeSource] = useState<number | null>(null);
  const [mergeRequest, setMergeRequest] = useState<MergeRequest | null>(null);
  const [dropPerson, setDropPerson] = useState<number | null>(null);
  const [deletePersonId, setDeletePersonId] = useState<number | null>(null);
  // Read by the drop targets only: a drag redraws nothing.
  const draggedPerson = useRef<number | null>(null);

  const closeMenu = useCallback(() => setPersonMenu(null), []);
  const startRename = (person: PersonEntry) => {
    setRenamingPerson(person.id);
    setPersonNameText(person.name);
    setPersonMenu(null);
  };
  const endRename = () => {
    const id = renamingPerson;
    if (id === null) return;
    setRenamingPerson(null);
    const name = personNameText.trim();
    if (name !== "") onRename(id, name);
  };

  const dragOver = (person: PersonEntry) => (e: DragEvent) => {
    const dragged = draggedPerson.current;
    if (!e.dataTransfer.types.includes("text/plain") || dragged === null) return;
    if (dragged === person.id || person.id === 0) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setDropPerson(person.id);
  };
  const drop = (person: PersonEntry) => (payload: string) => {
    setDropPerson(null);
    const fromId = droppedPerson(payload, person.id);
    if (fromId === null) return;
    setMergeRequest({ fromId, intoId: person.id });
    draggedPerson.current = null;
  };

  const cards = shownPeople(people);
  const find = (id: number | null) => (id === null ? undefined : people.find((p) => p.id === id));
  const menuPerson = find(personMenu === null ? null : Number(personMenu.key));
  const mergeFrom = find(mergeRequest?.fromId ?? null);
  const mergeInto = find(mergeRequest?.intoId ?? null);

  return (
    <>
      <div className="grid-scroll people-scroll">
        {cards.length === 0 ? (
          <EmptyState view={FACES_VIEW} loading={false} />
        ) : (
          <div className="people-grid">
            {cards.map((person) => (
              <PersonCard
                key={person.id}
                person={person}
                coverVersion={coverVersion}
                over={dropPerson === person.id}
                renaming={renamingPerson === person.id}
                nameText={personNameText}
                menuOpen={personMenu?.key === String(person.id)}
                onOpen={() => onOpen(person)}
                onStartRename={() => startRename(person)}
                onNameText={setPersonNameText}
                onRenameDone={endRename}
                onMore={(button) =>
                  setPersonMenu(
                    personMenu?.key === String(person.id)
                      ? null
                      : menuAt(String(person.id), button.getBoundingClientRect(), MENU_WIDTH, MENU_HEIGHT),
                  )
                }
                onDragStart={() => {
                  draggedPerson.current = person.id;
                }}
                onDragEnd={() => {
                  draggedPerson.current = null;
                  setDropPerson(null);
                }}
                onDragOver={dragOver(person)}
                onDragLeave={() => setDropPerson((id) => (id === person.id ? null : id))}
                onDrop={drop(person)}
              />
            ))}
          </div>
        )}
      </div>
      {personMenu && menuPerson && (
        <PersonMenu
          menu={personMenu}
          onPlace={setPersonMenu}
          onRename={() => startRename(menuPerson)}
          onMerge={() => setMergeSource(menuPerson.id)}
          onHide={() => onHide(menuPerson.id, true)}
          onDelete={() => setDeletePersonId(menuPerson.id)}
          onClose={closeMenu}
        />
      )}
      {mergeSource !== null && (
        <MergeList
          people={people}
          sourceId={mergeSource}
          onPick={(intoId) => {
            setMergeRequest({ fromId: mergeSource, intoId });
            setMergeSource(null);
          }}
          onClose={() => setMergeSource(null)}
        />
      )}
      {mergeRequest && mergeFrom && mergeInto && (
        <MergeConfirm
          from={mergeFrom}
          into={mergeInto}
          onMerge={() => onMerge(mergeRequest.fromId, mergeRequest.intoId)}
          onClose={() => setMergeRequest(null)}
        />
      )}
      {deletePersonId !== null && (
        <ConfirmSheet
          request={{
            title: texts.deletePersonTitle,
            body: texts.deletePersonLead,
            label: texts.deleteLabel,
            danger: true,
            run: () => onDelete(deletePersonId),
          }}
          onClose={() => setDeletePersonId(null)}
        />
      )}
    </>
  );
}
