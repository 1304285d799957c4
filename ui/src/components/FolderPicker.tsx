// The "Ranger dans" panel: the folders to move the selection into, with a
// search, the recent choices and a field for a new folder.  It hangs from
// the selection bar's "Ranger" button.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import type { FolderEntry } from "../bridge";
import { texts } from "../texts";
import { pickerLists, pickerPosition } from "./folderChoice";
import { FolderIcon } from "./icons";
import type { MenuPlace } from "./placeMenu";

interface Props {
  anchor: HTMLElement | null;
  folders: FolderEntry[];
  recent: string[];
  onPick: (name: string) => void;
  onCreate: (name: string) => void;
  onClose: () => void;
}

export function FolderPicker({ anchor, folders, recent, onPick, onCreate, onClose }: Props) {
  const panel = useRef<HTMLDivElement>(null);
  const [search, setSearch] = useState("");
  const [drafting, setDrafting] = useState(false);
  const [draft, setDraft] = useState("");
  const [place, setPlace] = useState<MenuPlace>({ top: 0, left: 0 });

  useLayoutEffect(() => {
    const position = () => {
      if (!anchor || !panel.current) return;
      const box = panel.current.getBoundingClientRect();
      setPlace(
        pickerPosition(
          anchor.getBoundingClientRect(),
          { width: box.width, height: box.height },
          { width: window.innerWidth, height: window.innerHeight },
        ),
      );
    };
    position();
    window.addEventListener("resize", position);
    return () => window.removeEventListener("resize", position);
  }, [anchor, search, drafting, folders.length]);

  useEffect(() => {
    const press = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (panel.current?.contains(target) || anchor?.contains(target)) return;
      onClose();
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
  }, [anchor, onClose]);

  const lists = pickerLists(folders, search, recent);
  const create = (e: FormEvent) => {
    e.preventDefault();
    const name = draft.trim();
    if (name === "") return;
    onCreate(name);
    setDraft("");
    setDrafting(false);
  };
  const row = (f: FolderEntry, indent: boolean) => (
    <button
      key={f.name}
      type="button"
      className="ranger-row"
      title={f.name}
      style={indent ? { paddingLeft: 10 + 14 * f.depth } : undefined}
      onClick={() => onPick(f.name)}
    >
      <FolderIcon /> {f.label}
    </button>
  );

  return (
    <div
      ref={panel}
      className="ranger-panel"
      role="dialog"
      aria-label={texts.pickerTitle}
      style={{ top: place.top, left: place.left }}
    >
      <div className="ranger-head">
        <strong>{texts.pickerTitle}</strong>
        <button type="button" className="ranger-close" aria-label={texts.close} onClick={onClose}>
          {texts.closeMark}
        </button>
      </div>
      <input
        className="ranger-search"
        placeholder={texts.pickerSearch}
        value={search}
        autoFocus
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="ranger-body">
        {lists.recent.length > 0 && (
          <div className="ranger-block">
            <div className="ranger-caption">{texts.pickerRecent}</div>
            {lists.recent.map((f) => row(f, false))}
          </div>
        )}
        <div className="ranger-block">
          {lists.matching.length === 0 ? (
            <div className="ranger-none">{texts.pickerNone}</div>
          ) : (
            lists.matching.map((f) => row(f, true))
          )}
        </div>
      </div>
      <div className="ranger-foot">
        {drafting ? (
          <form onSubmit={create}>
            <input
              placeholder={texts.pickerNewName}
              value={draft}
              autoFocus
              onChange={(e) => setDraft(e.target.value)}
            />
          </form>
        ) : (
          <button type="button" className="ranger-new" onClick={() => setDrafting(true)}>
            {texts.pickerNew}
          </button>
        )}
      </div>
    </div>
  );
}
