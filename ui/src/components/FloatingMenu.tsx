// A small menu drawn into the document body so that no scrolling box clips
// it, placed beside the "⋯" button it hangs from and placed again with its
// real size once drawn.  A press outside it and outside any "⋯" button, a
// resize of the window or any scroll closes it; so does Escape when
// `closeOnEscape` is set.  `items` are its entries, each closing it first.
import { useEffect, useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { placeMenu, type OpenMenu } from "./placeMenu";

export interface MenuItem {
  label: string;
  act: () => void;
}

interface Props {
  menu: OpenMenu;
  className?: string;
  items: MenuItem[];
  closeOnEscape?: boolean;
  onPlace: (menu: OpenMenu) => void;
  onClose: () => void;
}

export function FloatingMenu({ menu, className, items, closeOnEscape = false, onPlace, onClose }: Props) {
  const box = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!box.current) return;
    const r = box.current.getBoundingClientRect();
    // Not laid out (no page layout at all): stays where it was first placed.
    if (r.width === 0 && r.height === 0) return;
    const size = { width: Math.ceil(r.width), height: Math.ceil(r.height) };
    const place = placeMenu(menu.anchor, size, { width: window.innerWidth, height: window.innerHeight });
    if (place.left !== menu.left || place.top !== menu.top) onPlace({ ...menu, ...place });
  }, [menu, onPlace]);

  useEffect(() => {
    const press = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest(".folder-menu, .folder-more")) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", press);
    if (closeOnEscape) window.addEventListener("keydown", key);
    window.addEventListener("resize", onClose);
    // Scroll events are sent at the next frame: one for a scroll made just
    // before the menu opened (the "⋯" brought into view) must not close it.
    const frame = requestAnimationFrame(() => document.addEventListener("scroll", onClose, true));
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("mousedown", press);
      window.removeEventListener("keydown", key);
      window.removeEventListener("resize", onClose);
      document.removeEventListener("scroll", onClose, true);
    };
  }, [onClose, closeOnEscape]);

  return createPortal(
    <div
      ref={box}
      className={className ? `folder-menu ${className}` : "folder-menu"}
      role="menu"
      style={{ top: menu.top, left: menu.left }}
    >
      {items.map(({ label, act }) => (
        <button
          key={label}
          type="button"
          role="menuitem"
          onClick={() => {
            onClose();
            act();
          }}
        >
          {label}
        </button>
      ))}
    </div>,
    document.body,
  );
}
