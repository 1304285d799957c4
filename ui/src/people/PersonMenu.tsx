// The menu of a person card, drawn into the document body and placed
// beside its "⋯" button like a folder's.  A press outside it and outside
// any "⋯", a resize, a scroll or Escape closes it.
import { useEffect, useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { placeMenu, type OpenMenu } from "../components/placeMenu";
import { texts } from "../texts";

interface Props {
  menu: OpenMenu;
  onPlace: (menu: OpenMenu) => void;
  onRename: () => void;
  onMerge: () => void;
  onHide: () => void;
  onDelete: () => void;
  onClose: () => void;
}

export function PersonMenu({ menu, onPlace, onRename, onMerge, onHide, onDelete, onClose }: Props) {
  const box = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!box.current) return;
    const r = box.current.getBoundingClientRect();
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
    window.addEventListener("keydown", key);
    window.addEventListener("resize", onClose);
    const frame = requestAnimationFrame(() => document.addEventListener("scroll", onClose, true));
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("mousedown", press);
      window.removeEventListener("keydown", key);
      window.removeEventListener("resize", onClose);
      document.removeEventListener("scroll", onClose, true);
    };
  }, [onClose]);

  const item = (label: string, act: () => void) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        onClose();
        act();
      }}
    >
      {label}
    </button>
  );
  return createPortal(
    <div ref={box} className="folder-menu person-menu" role="menu" style={{ top: menu.top, left: menu.left }}>
      {item(texts.rename, onRename)}
      {item(texts.mergeWith, onMerge)}
      {item(texts.hide, onHide)}
      {item(texts.deleteGroup, onDelete)}
    </div>,
    document.body,
  );
}
