// The view on screen as the interface holds it, and the key text that the
// commands taking a view receive.

export type ViewType = "library" | "inbox" | "trash" | "folder" | "faces" | "duplicates" | "person";

export interface ViewRef {
  type: ViewType;
  // folder: its "/"-joined path; person: the person's name (the title).
  name?: string;
  // person: the person id (0 is the group of faces without a person).
  id?: number;
}

export function viewKeyOf(view: ViewRef): string {
  switch (view.type) {
    case "folder":
      return `folder:${view.name ?? ""}`;
    case "person":
      return `person:${view.id ?? 0}`;
    default:
      return view.type;
  }
}
