// The folders of the sidebar: the "Dossiers" caption with its "+", the
// new-folder forms, the button that deletes the picked folders, and one row
// per folder in the Snapshot's tree order, with the menu of the open row.
import { useMemo, useState, type FormEvent, type MouseEvent } from "react";
import type { FolderEntry, ViewRef } from "../bridge";
import { menuAt, type OpenMenu } from "../components/placeMenu";
import { texts } from "../texts";
import { FolderMenu } from "./FolderMenu";
import { FolderRow } from "./FolderRow";
import { dropIds, nameClick, rowIndent, treeGuides } from "./treeRules";

const MENU_WIDTH = 220;
const MENU_HEIGHT = 132;

interface Props {
  view: ViewRef;
  folders: FolderEntry[];
  picked: string[];
  onPicked: (picked: string[]) => void;
  menu: OpenMenu | null;
  onMenu: (menu: OpenMenu | null) => void;
  onView: (view: ViewRef) => void;
  onCreateFolder: (name: string, parent: string | null) => void;
  onRenameFolder: (path: string, newName: string) => void;
  onMove: (folder: string, ids: number[]) => void;
  onDeleteFolders: (names: string[]) => void;
  onClosePicker: () => void;
}

// A form with one focused field and "OK": a text that is blank once trimmed
// does nothing and keeps it open.
function DraftForm(props: {
  className: string;
  indent: number;
  placeholder: string;
  text: string;
  onText: (text: string) => void;
  onSubmit: (name: string) => void;
}) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const name = props.text.trim();
    if (name !== "") props.onSubmit(name);
  };
  return (
    <form className={props.className} style={{ paddingLeft: props.indent }} onSubmit={submit}>
      <input
        value={props.text}
        placeholder={props.placeholder}
        autoFocus
        onChange={(e) => props.onText(e.target.value)}
      />
      <button type="submit" className="text-btn">
        {texts.ok}
      </button>
    </form>
  );
}

export function FolderTree(p: Props) {
  const { folders, picked } = p;
  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [newFolderText, setNewFolderText] = useState("");
  const [subFolderParent, setSubFolderParent] = useState<string | null>(null);
  const [subFolderText, setSubFolderText] = useState("");
  const [renaming, setRenaming] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const [dropFolder, setDropFolder] = useState<string | null>(null);
  const guides = useMemo(() => treeGuides(folders), [folders]);
  const viewFolder = p.view.type === "folder" ? p.view.name : undefined;

  const startRename = (f: FolderEntry) => {
    setRenaming(f.name);
    setRenameText(f.label);
  };
  const renameDone = (f: FolderEntry, submitted: boolean) => {
    const text = renameText.trim();
    if (submitted && text !== "" && text !== f.label) p.onRenameFolder(f.name, text);
    setRenaming(null);
  };
  const clickName = (f: FolderEntry, e: MouseEvent) => {
    const click = nameClick(picked, folders, f.name, e.ctrlKey || e.metaKey, e.shiftKey);
    if (click.kind === "picked") p.onPicked(click.picked);
    if (click.kind === "open") {
      p.onPicked([]);
      p.onView({ type: "folder", name: f.name });
    }
  };
  const more = (f: FolderEntry, button: HTMLElement) => {
    p.onClosePicker();
    p.onMenu(p.menu?.key === f.name ? null : menuAt(f.name, button.getBoundingClientRect(), MENU_WIDTH, MENU_HEIGHT));
  };
  const drop = (f: FolderEntry, text: string) => {
    setDropFolder(null);
    const ids = dropIds(text);
    if (ids.length > 0) p.onMove(f.name, ids);
  };

  const menuFolder = p.menu ? folders.find((f) => f.name === p.menu?.key) : undefined;
  const menuKey = p.menu?.key ?? "";
  return (
    <>
      <div className="side-label">
        <span>{texts.foldersCaption}</span>
        <button
          type="button"
          aria-label={texts.newFolder}
          title={texts.newFolder}
          onClick={() => setNewFolderOpen(true)}
        >
          +
        </button>
      </div>
      {newFolderOpen && (
        <DraftForm
          className="folder-draft"
          indent={rowIndent(0)}
          placeholder={texts.folderName}
          text={newFolderText}
          onText={setNewFolderText}
          onSubmit={(name) => {
            p.onCreateFolder(name, null);
            setNewFolderText("");
            setNewFolderOpen(false);
          }}
        />
      )}
      {picked.length > 0 && (
        <button type="button" className="ghost danger folder-bulk" onClick={() => p.onDeleteFolders(picked)}>
          {texts.deletePicked(picked.length)}
        </button>
      )}
      <div className="folder-list">
        {folders.map((f, i) => (
          <div key={f.name} className="folder-item">
            <FolderRow
              folder={f}
              guides={guides[i]}
              active={viewFolder === f.name}
              picked={picked.includes(f.name)}
              over={dropFolder === f.name}
              renameText={renaming === f.name ? renameText : null}
              menuOpen={p.menu?.key === f.name}
              onName={(e) => clickName(f, e)}
              onStartRename={() => startRename(f)}
              onRenameText={setRenameText}
              onRenameDone={(submitted) => renameDone(f, submitted)}
              onMore={(button) => more(f, button)}
              onDragOver={() => dropFolder !== f.name && setDropFolder(f.name)}
              onDragLeave={() => setDropFolder((d) => (d === f.name ? null : d))}
              onDropText={(text) => drop(f, text)}
            />
            {subFolderParent === f.name && (
              <DraftForm
                className="folder-draft nested-draft"
                indent={rowIndent(f.depth + 1)}
                placeholder={texts.subFolderName}
                text={subFolderText}
                onText={setSubFolderText}
                onSubmit={(name) => {
                  p.onCreateFolder(name, f.name);
                  setSubFolderText("");
                  setSubFolderParent(null);
                }}
              />
            )}
          </div>
        ))}
      </div>
      {p.menu && (
        <FolderMenu
          menu={p.menu}
          onPlace={p.onMenu}
          onClose={() => p.onMenu(null)}
          onNewSub={() => {
            setSubFolderParent(menuKey);
            setSubFolderText("");
            setNewFolderOpen(false);
            p.onMenu(null);
          }}
          onRename={() => {
            setRenaming(menuKey);
            setRenameText(menuFolder?.label ?? "");
            p.onMenu(null);
          }}
          onDelete={() => {
            p.onMenu(null);
            p.onDeleteFolders([menuKey]);
          }}
        />
      )}
    </>
  );
}
