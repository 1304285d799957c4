// The start of a drag of media: the ids travel as text, a badge with their
// number is the drag image, and `dragCount` tells the drop targets how many
// are on their way.
import { texts } from "../texts";

let count = 0;

export function dragCount(): number {
  return count;
}

export function startMediaDrag(event: DragEvent, ids: readonly number[]): void {
  count = ids.length;
  const transfer = event.dataTransfer;
  const badge = document.createElement("div");
  badge.className = "drag-badge";
  badge.textContent = texts.dragCount(ids.length);
  document.body.appendChild(badge);
  if (transfer) {
    transfer.setData("text/plain", ids.join(","));
    transfer.effectAllowed = "all";
    transfer.setDragImage(badge, 18, 16);
  }
  const source = event.target;
  const end = () => {
    count = 0;
    badge.remove();
  };
  if (source instanceof EventTarget) source.addEventListener("dragend", end, { once: true });
  else end();
}
