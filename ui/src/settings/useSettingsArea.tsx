// The main screen's settings and backup: the settings sheet, the "Tout
// recommencer ?" confirmation it opens and the backup dialog, in the slots
// the screen draws them in.
import { useState } from "react";
import type { FolderHandlers } from "../roots/handlers/folders";
import type { PeopleHandlers } from "../roots/handlers/people";
import type { SettingsHandlers } from "../roots/handlers/settings";
import type { ViewHandlers } from "../roots/handlers/view";
import { ConfirmSheet } from "../screens/ConfirmSheet";
import type { RootValues } from "../screens/mainScreenProps";
import { texts } from "../texts";
import { BackupDialog } from "./BackupDialog";
import { SettingsSheet } from "./SettingsSheet";

type Props = Pick<
  RootValues,
  | "settingsOpen"
  | "libraryPath"
  | "askEmptyFolder"
  | "thumbPx"
  | "facesMode"
  | "people"
  | "checkingUpdate"
  | "updateInfo"
  | "recogniser"
  | "canPickFolder"
  | "backupPath"
  | "backupMirror"
  | "backupAt"
> &
  SettingsHandlers &
  Pick<FolderHandlers, "onAskEmptyFolder"> &
  Pick<PeopleHandlers, "onHidePerson"> &
  Pick<ViewHandlers, "onView">;

export function useSettingsArea(p: Props) {
  const [backupOpen, setBackupOpen] = useState(false);
  const [restartFacesOpen, setRestartFacesOpen] = useState(false);

  return {
    restartFacesOpen,
    closeRestartFaces: () => setRestartFacesOpen(false),
    openBackup: () => setBackupOpen(true),
    sheet: p.settingsOpen && (
      <SettingsSheet
        libraryPath={p.libraryPath}
        askEmptyFolder={p.askEmptyFolder}
        thumbPx={p.thumbPx}
        facesMode={p.facesMode}
        people={p.people}
        checkingUpdate={p.checkingUpdate}
        updateInfo={p.updateInfo}
        recogniser={p.recogniser}
        canPickFolder={p.canPickFolder}
        onClose={p.onCloseSettings}
        onPickLibrary={p.onPickLibrary}
        onRepairLibrary={p.onRepairLibrary}
        onDuplicates={() => p.onView({ type: "duplicates" })}
        onAskEmptyFolder={p.onAskEmptyFolder}
        onThumb={p.onThumb}
        onFacesMode={p.onFacesMode}
        onRescanFaces={p.onRescanFaces}
        onRestartFaces={() => setRestartFacesOpen(true)}
        onHidePerson={p.onHidePerson}
        onCheckUpdate={p.onCheckUpdate}
      />
    ),
    restartFaces: restartFacesOpen && (
      <ConfirmSheet
        request={{
          title: texts.restartFacesTitle,
          body: texts.restartFacesLead,
          label: texts.eraseAll,
          danger: true,
          run: () => p.onRescanFaces(false),
        }}
        onClose={() => setRestartFacesOpen(false)}
      />
    ),
    backup: backupOpen && (
      <BackupDialog
        backupPath={p.backupPath}
        backupMirror={p.backupMirror}
        backupAt={p.backupAt}
        canPickFolder={p.canPickFolder}
        onPickBackup={p.onPickBackup}
        onBackupMirror={p.onBackupMirror}
        onRunBackup={p.onRunBackup}
        onClose={() => setBackupOpen(false)}
      />
    ),
  };
}
