// The rules of the people views that need no page: default names, the name
// a merge keeps, and what a dropped card asks for.
import type { PersonEntry } from "../bridge";
import { texts } from "../texts";

export function isDefaultName(person: Pick<PersonEntry, "id" | "name">): boolean {
  return person.name === texts.defaultPersonName(person.id);
}

// The into person's name, unless it still has its default name and the
// from person was named.
export function keptName(from: PersonEntry, into: PersonEntry): string {
  return isDefaultName(into) && !isDefaultName(from) ? from.name : into.name;
}

export const PERSON_PAYLOAD = "person:";

export function personPayload(id: number): string {
  return `${PERSON_PAYLOAD}${id}`;
}

// The person a card dropped on `targetId` merges into it, or null when
// nothing is to happen (the group without a person, another payload, an
// id not above 0, the card itself).
export function droppedPerson(payload: string, targetId: number): number | null {
  if (targetId === 0 || !payload.startsWith(PERSON_PAYLOAD)) return null;
  const rest = payload.slice(PERSON_PAYLOAD.length);
  if (!/^\d+$/.test(rest)) return null;
  const id = Number(rest);
  return id > 0 && id !== targetId ? id : null;
}

// The cards of the faces view: the group without a person first, then the
// persons that are not hidden, in the core's order.
export function shownPeople(people: readonly PersonEntry[]): PersonEntry[] {
  const none = people.filter((p) => p.id === 0);
  return [...none, ...people.filter((p) => p.id !== 0 && !p.hidden)];
}
