// The handlers every drop target shares: a leave that ignores moves onto
// the target's own children, and a drop that hands on the dragged text.
import type { DragEvent } from "react";

export function leaveHandler(onLeave: () => void) {
  return (e: DragEvent) => {
    const to = e.relatedTarget;
    if (to instanceof Node && e.currentTarget.contains(to)) return;
    onLeave();
  };
}

export function textDropHandler(onDrop: (text: string) => void) {
  return (e: DragEvent) => {
    e.preventDefault();
    onDrop(e.dataTransfer.getData("text/plain"));
  };
}
