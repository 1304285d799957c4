// The small menu of a folder row, drawn into the document body so that no
// scrolling box clips it, placed beside its "⋯" button and placed again
// with its real size once drawn.  A press outside it or outside any "⋯"
// button, a resize of the window or any scroll closes it.
import { useEffect, useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { placeMenu, type OpenMenu } from "../components/placeMenu";
import { texts } from "../texts";

interface Props {
  menu: OpenMenu;
  onPlace: (menu: OpenMenu) => void;
  onNewSub: () => void;
  onRename: () => void;
  onDelete: () => void;
  onClose: () => void;
}

export function FolderMenu({ menu, onPlace, onNewSub, onRename, onDelete, onClose }: Props) {
  const box = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!box.current) return;
    const r = box.current.getBoundingClientRect();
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
    document.addEventListener("mousedown", press);
    window.addEventListener("resize", onClose);
    // Scroll events are sent at the next frame: one for a scroll made just
    // before the menu opened (the "⋯" brought into view) must not close it.
    const frame = requestAnimationFrame(() => document.addEventListener("scroll", onClose, true));
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("mousedown", press);
      window.removeEventListener("resize", onClose);
      document.removeEventListener("scroll", onClose, true);
    };
  }, [onClose]);

  const item = (label: string, act: () => void) => (
    <button type="button" role="menuitem" onClick={act}>
      {label}
    </button>
  );
  return createPortal(
    <div ref={box} className="folder-menu" role="menu" style={{ top: menu.top, left: menu.left }}>
      {item(texts.newSubFolder, onNewSub)}
      {item(texts.rename, onRename)}
      {item(texts.deleteLabel, onDelete)}
    </div>,
    document.body,
  );
}
