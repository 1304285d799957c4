// Where an import starts: a folder of the computer, a phone, or a USB key or
// memory card; while it runs, its progress, and no way to close the sheet.
// In a browser, which cannot open the computer's folder chooser, the folder
// is given by its path, which the core checks as any other source.
import { useState, type FormEvent } from "react";
import type { ImportProgress, RemovableVolume } from "../bridge";
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

interface Props {
  importStep: "home" | "usb";
  volumes: RemovableVolume[];
  progress: ImportProgress | null;
  canPickFolder: boolean;
  onImportPc: () => void;
  onImportPhone: () => void;
  onShowUsb: () => void;
  onImportPath: (path: string) => void;
  onCloseImport: () => void;
}

function Choice({ title, note, onClick }: { title: string; note: string; onClick: () => void }) {
  return (
    <button type="button" className="choice" onClick={onClick}>
      <strong className="choice-title">{title}</strong>
      <span className="choice-note">{note}</span>
    </button>
  );
}

// The typed path outlives a failed import, so that it can be corrected.
function PathForm({
  path,
  onPath,
  onImportPath,
}: {
  path: string;
  onPath: (path: string) => void;
  onImportPath: (path: string) => void;
}) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const folder = path.trim();
    if (folder !== "") onImportPath(folder);
  };
  return (
    <form className="import-path" onSubmit={submit}>
      <p className="detail">{texts.pathLead}</p>
      <label className="field">
        {texts.pathLabel}
        <input className="soft-input" value={path} autoFocus onChange={(e) => onPath(e.target.value)} />
      </label>
      <button type="submit" className="primary">
        {texts.pathSubmit}
      </button>
    </form>
  );
}

export function ImportSheet(p: Props) {
  const [pathOpen, setPathOpen] = useState(false);
  const [path, setPath] = useState("");
  const pickFolder = p.canPickFolder ? p.onImportPc : () => setPathOpen(true);

  let body;
  if (p.progress !== null) {
    body = (
      <div className="progress-line">
        <div>{p.progress.total > 0 ? texts.importCount(p.progress.current, p.progress.total) : texts.importWait}</div>
        <div className="detail">{p.progress.filename}</div>
      </div>
    );
  } else if (p.importStep === "usb") {
    body = (
      <>
        {p.volumes.length === 0 ? (
          <p className="lead">{texts.noDrive}</p>
        ) : (
          <div className="choice-list">
            {p.volumes.map((v) => (
              <Choice key={v.path} title={v.label} note={v.path} onClick={() => p.onImportPath(v.path)} />
            ))}
          </div>
        )}
        {pathOpen && <PathForm path={path} onPath={setPath} onImportPath={p.onImportPath} />}
        <SheetFoot
          label={texts.close}
          onLeave={p.onCloseImport}
          before={
            !pathOpen && (
              <button type="button" className="ghost" onClick={pickFolder}>
                {texts.chooseFolder}
              </button>
            )
          }
        />
      </>
    );
  } else {
    body = (
      <>
        <div className="choice-list">
          <Choice title={texts.fromComputer} note={texts.fromComputerNote} onClick={pickFolder} />
          <Choice title={texts.fromPhone} note={texts.fromPhoneNote} onClick={p.onImportPhone} />
          <Choice
            title={texts.fromDrive}
            note={texts.fromDriveNote}
            onClick={() => {
              setPathOpen(false);
              p.onShowUsb();
            }}
          />
        </div>
        {pathOpen && <PathForm path={path} onPath={setPath} onImportPath={p.onImportPath} />}
        <SheetFoot label={texts.close} onLeave={p.onCloseImport} />
      </>
    );
  }

  return (
    <Sheet
      title={texts.importTitle}
      className="import-sheet"
      onBackdrop={() => p.progress === null && p.onCloseImport()}
    >
      <p className="lead">{texts.importLead}</p>
      {body}
    </Sheet>
  );
}
