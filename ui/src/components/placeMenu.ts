// Where a floating menu opens beside the element it hangs from, kept inside
// the window.
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface MenuPlace {
  left: number;
  top: number;
}

export interface OpenMenu extends MenuPlace {
  key: string;
  anchor: Rect;
}

const GAP = 6;

export function placeMenu(
  anchor: Rect,
  menu: { width: number; height: number },
  window: { width: number; height: number },
  margin = 8,
): MenuPlace {
  let left = anchor.left;
  if (left + menu.width > window.width - margin) {
    left = anchor.right - menu.width;
    if (left < margin) left = margin;
    if (left + menu.width > window.width - margin) left = margin;
  }
  let top = anchor.bottom + GAP;
  if (top + menu.height > window.height - margin) {
    top = anchor.top - GAP - menu.height;
    if (top < margin) top = margin;
    if (top + menu.height > window.height - margin) top = margin;
  }
  return { left: Math.round(left), top: Math.round(top) };
}

// The record of an open menu, placed in the window's inner size.
export function menuAt(key: string, rect: Rect, width: number, height: number): OpenMenu {
  const anchor = { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  const place = placeMenu(anchor, { width, height }, { width: window.innerWidth, height: window.innerHeight });
  return { key, anchor, ...place };
}
