// One folder of the tree: its guides, its name (or the rename field), the
// drop badge while media hover over it, its count and its "⋯" button.  It
// takes dropped media as a move.
import type { CSSProperties, DragEvent, FormEvent, MouseEvent } from "react";
import type { FolderEntry } from "../bridge";
import { FolderIcon } from "../components/icons";
import { dragCount } from "../components/mediaDrag";
import { leaveHandler, textDropHandler } from "../components/dropTarget";
import { MoreButton } from "../components/MoreButton";
import { texts } from "../texts";
import { TreeGuides } from "./TreeGuides";
import { rowIndent, type Guide } from "./treeRules";

interface Props {
  folder: FolderEntry;
  guides: Guide[];
  active: boolean;
  picked: boolean;
  over: boolean;
  renameText: string | null;
  menuOpen: boolean;
  onName: (e: MouseEvent) => void;
  onStartRename: () => void;
  onRenameText: (text: string) => void;
  onRenameDone: (submitted: boolean) => void;
  onMore: (button: HTMLElement) => void;
  onDragOver: () => void;
  onDragLeave: () => void;
  onDropText: (text: string) => void;
}

const carriesText = (e: DragEvent) => e.dataTransfer.types.includes("text/plain");

export function FolderRow(p: Props) {
  const { folder } = p;
  let cls = "folder-btn";
  if (folder.depth > 0) cls += " nested";
  if (p.active) cls += " active";
  if (p.picked) cls += " picked";
  if (p.over) cls += " over";

  const over = (e: DragEvent) => {
    if (!carriesText(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    p.onDragOver();
  };
  const leave = leaveHandler(p.onDragLeave);
  const drop = textDropHandler(p.onDropText);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    p.onRenameDone(true);
  };
  const dragged = p.over ? dragCount() : 0;

  return (
    <div
      className={cls}
      style={{ "--indent": `${rowIndent(folder.depth)}px` } as CSSProperties}
      data-folder={folder.name}
      onDragEnter={over}
      onDragOver={over}
      onDragLeave={leave}
      onDrop={drop}
    >
      <TreeGuides guides={p.guides} />
      {p.renameText !== null ? (
        <form className="folder-rename" onSubmit={submit}>
          <input
            value={p.renameText}
            autoFocus
            aria-label={texts.rename}
            onChange={(e) => p.onRenameText(e.target.value)}
            onBlur={() => p.onRenameDone(false)}
          />
        </form>
      ) : (
        <button
          type="button"
          className="folder-name"
          title={folder.name}
          onClick={p.onName}
          onDoubleClick={p.onStartRename}
        >
          <FolderIcon />
          <span className="folder-label">{folder.label}</span>
        </button>
      )}
      {dragged > 0 && <span className="drop-badge">{texts.dragCount(dragged)}</span>}
      <span className="folder-count">{folder.count}</span>
      <MoreButton label={texts.folderActions(folder.label)} open={p.menuOpen} onMore={p.onMore} />
    </div>
  );
}
