// The main screen's people: the faces view's grid of persons, and the
// buttons of the preview's foot that sort a photo of a person's view
// (with the "Déplacer vers…" panel they open).
import { useState } from "react";
import type { PeopleHandlers } from "../roots/handlers/people";
import type { ViewHandlers } from "../roots/handlers/view";
import type { RootValues } from "../screens/mainScreenProps";
import { PeopleGrid } from "./PeopleGrid";
import { PersonPreviewActions } from "./PersonPreviewActions";

type Props = Pick<RootValues, "people" | "coverVersion" | "previewId"> & PeopleHandlers & Pick<ViewHandlers, "onView">;

// `viewPersonId`: the person of the view on screen (0 for the faces without
// a person), or null.
export function usePeopleArea(p: Props, viewPersonId: number | null) {
  const [personMoveOpen, setPersonMoveOpen] = useState(false);

  return {
    grid: (
      <PeopleGrid
        people={p.people}
        coverVersion={p.coverVersion}
        onOpen={(person) => p.onView({ type: "person", id: person.id, name: person.name })}
        onRename={p.onRenamePerson}
        onMerge={p.onMergePeople}
        onHide={p.onHidePerson}
        onDelete={p.onDeletePerson}
      />
    ),
    previewActions: viewPersonId !== null && p.previewId !== null && (
      <PersonPreviewActions
        personId={viewPersonId}
        previewId={p.previewId}
        people={p.people}
        moveOpen={personMoveOpen}
        onMoveOpen={setPersonMoveOpen}
        onRejectPhoto={p.onRejectPhoto}
        onSetCover={p.onSetCover}
        onMovePhoto={p.onMovePhoto}
        onCreatePerson={p.onCreatePerson}
      />
    ),
  };
}
