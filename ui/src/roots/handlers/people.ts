// The people: naming, merging, hiding and deleting persons, and sorting a
// person's photos (refused, moved, made a new person, the group's cover).
import * as cmd from "../../bridge";
import type { Snapshot } from "../../bridge";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

export interface PeopleHandlers {
  onRenamePerson(id: number, name: string): void;
  onMergePeople(fromId: number, intoId: number): void;
  onHidePerson(id: number, hidden: boolean): void;
  onDeletePerson(id: number): void;
  onRejectPhoto(mediaId: number, personId: number): void;
  onRemoveFromGroup(ids: number[], personId: number): void;
  onOtherGroups(ids: number[], personId: number): Promise<string[]>;
  onMovePhoto(mediaId: number, fromId: number, toId: number): void;
  onCreatePerson(mediaId: number): void;
  onSetCover(personId: number, mediaId: number): void;
}

export const peopleHandlerNames = handlerNames<PeopleHandlers>({
  onRenamePerson: true,
  onMergePeople: true,
  onHidePerson: true,
  onDeletePerson: true,
  onRejectPhoto: true,
  onRemoveFromGroup: true,
  onOtherGroups: true,
  onMovePhoto: true,
  onCreatePerson: true,
  onSetCover: true,
});

export function peopleHandlers({
  current,
  dispatch,
  showError,
  key,
  applyCall,
  closePreviewIf,
  previewAmong,
}: RootContext): PeopleHandlers {
  // A command whose answer may carry a cover rewritten in place.
  const coverCall = (call: Promise<Snapshot>, after?: (s: Snapshot) => void) =>
    applyCall(call, (s) => {
      dispatch({ type: "coversChanged" });
      after?.(s);
    });

  return {
    onRenamePerson: (id, name) => applyCall(cmd.renamePerson(id, name, key())),
    onMergePeople: (fromId, intoId) => coverCall(cmd.mergePeople(fromId, intoId, key())),
    onHidePerson: (id, hidden) => applyCall(cmd.setPersonHidden(id, hidden, key())),
    onDeletePerson: (id) => applyCall(cmd.deletePerson(id, key())),
    onRejectPhoto: (mediaId, personId) =>
      coverCall(cmd.rejectPhoto(mediaId, personId, key()), () =>
        closePreviewIf(current().screen.previewId === mediaId),
      ),
    onRemoveFromGroup: (ids, personId) =>
      applyCall(cmd.rejectPhotos(ids, personId, key()), () => closePreviewIf(previewAmong(ids))),
    onOtherGroups: (ids, personId) =>
      cmd.otherGroups(ids, personId).catch((failure: unknown) => {
        showError(failure);
        throw failure;
      }),
    onMovePhoto: (mediaId, fromId, toId) =>
      coverCall(cmd.movePhoto(mediaId, fromId, toId, key()), () => {
        const { view, previewId } = current().screen;
        closePreviewIf(previewId === mediaId && view.type === "person" && view.id === fromId);
      }),
    onCreatePerson: (mediaId) =>
      coverCall(cmd.createPersonForMedia(mediaId), (s) => {
        const person = s.people.find((p) => `person:${p.id}` === s.view);
        if (person) dispatch({ type: "showView", view: { type: "person", id: person.id, name: person.name } });
      }),
    onSetCover: (personId, mediaId) => coverCall(cmd.setGroupCover(personId, mediaId, key())),
  };
}
