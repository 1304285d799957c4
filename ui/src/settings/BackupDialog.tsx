// The backup dialog: where the copy goes, when the last one ended, whether
// deletions are mirrored, and "Copier maintenant", which starts the task and
// closes the dialog.
import { useState } from "react";
import { PathForm } from "../components/PathForm";
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { dateLabel, texts } from "../texts";

interface Props {
  backupPath: string;
  backupMirror: boolean;
  backupAt: string;
  canPickFolder: boolean;
  onPickBackup: (path?: string) => void;
  onBackupMirror: (mirror: boolean) => void;
  onRunBackup: () => void;
  onClose: () => void;
}

// "2025-03-07T18:05:41" -> "Dernière copie : 7 mars 2025 à 18:05".
export function lastBackupText(at: string): string {
  return at === "" ? texts.noBackupYet : texts.lastBackup(dateLabel(at), at.slice(11, 16));
}

export function BackupDialog(p: Props) {
  const [typing, setTyping] = useState(false);
  return (
    <Sheet title={texts.backupTitle} onBackdrop={p.onClose} className="backup">
      <p className="lead">{texts.backupLead}</p>
      <div className="field">{texts.backupPlace}</div>
      <div className="settings-row">
        <code className="path">{p.backupPath === "" ? texts.noBackupFolder : p.backupPath}</code>
        <button
          type="button"
          className="ghost"
          onClick={() => (p.canPickFolder ? p.onPickBackup() : setTyping(!typing))}
        >
          {texts.choose}
        </button>
      </div>
      {typing && (
        <PathForm
          label={texts.backupPathLabel}
          submit={texts.choose}
          onPath={(path) => {
            setTyping(false);
            p.onPickBackup(path);
          }}
        />
      )}
      <p className="lead backup-at">{lastBackupText(p.backupAt)}</p>
      <label className="check-row ask-empty">
        <input type="checkbox" checked={p.backupMirror} onChange={(e) => p.onBackupMirror(e.target.checked)} />
        {texts.backupMirror}
      </label>
      <SheetFoot label={texts.close} onLeave={p.onClose}>
        <button
          type="button"
          className="primary"
          disabled={p.backupPath === ""}
          onClick={() => {
            p.onRunBackup();
            p.onClose();
          }}
        >
          {texts.backupNow}
        </button>
      </SheetFoot>
    </Sheet>
  );
}
