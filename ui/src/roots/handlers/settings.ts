// The settings and the backup: the settings sheet, the library folder, the
// thumbnail size, the face analysis, the updates and the backup copy.
import * as cmd from "../../bridge";
import type { FacesMode } from "../../bridge";
import { texts } from "../../texts";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

const THUMB_SETTING_DELAY_MS = 180;

export interface SettingsHandlers {
  onOpenSettings(): void;
  onCloseSettings(): void;
  onThumb(px: number): void;
  // `path` is a folder typed where no folder chooser exists.
  onPickLibrary(path?: string): void;
  onRepairLibrary(): void;
  onFacesMode(mode: FacesMode): void;
  onRescanFaces(keep: boolean): void;
  onCheckUpdate(): void;
  onApplyUpdate(): void;
  onDismissNotice(): void;
  // `path` is a folder typed where no folder chooser exists.
  onPickBackup(path?: string): void;
  onBackupMirror(mirror: boolean): void;
  onRunBackup(): void;
}

export const settingsHandlerNames = handlerNames<SettingsHandlers>({
  onOpenSettings: true,
  onCloseSettings: true,
  onThumb: true,
  onPickLibrary: true,
  onRepairLibrary: true,
  onFacesMode: true,
  onRescanFaces: true,
  onCheckUpdate: true,
  onApplyUpdate: true,
  onDismissNotice: true,
  onPickBackup: true,
  onBackupMirror: true,
  onRunBackup: true,
});

export function settingsHandlers({
  current,
  dispatch,
  showToast,
  showError,
  clearThumbs,
  key,
  applyCall,
  atEnd,
}: RootContext): SettingsHandlers {
  let thumbTimer: ReturnType<typeof setTimeout> | null = null;
  atEnd(() => {
    if (thumbTimer) clearTimeout(thumbTimer);
    thumbTimer = null;
  });

  return {
    onOpenSettings: () => dispatch({ type: "settingsOpen", open: true }),
    onCloseSettings: () => dispatch({ type: "settingsOpen", open: false }),
    // The grid follows the slider at once; the setting is written once it rests.
    onThumb: (px) => {
      dispatch({ type: "thumbPx", px });
      if (thumbTimer) clearTimeout(thumbTimer);
      thumbTimer = setTimeout(() => {
        thumbTimer = null;
        cmd.setThumbPx(px).catch(showError);
      }, THUMB_SETTING_DELAY_MS);
    },
    onPickLibrary: (path) =>
      (path !== undefined ? Promise.resolve(path) : cmd.pickFolder(texts.pickLibrary))
        .then(async (folder) => {
          if (folder === null) return;
          const record = await cmd.setLibraryPath(folder);
          clearThumbs();
          dispatch({ type: "library", record });
        })
        .catch(showError),
    onRepairLibrary: () => cmd.repairLibrary().catch(showError),
    onFacesMode: (mode) => applyCall(cmd.setFacesMode(mode, key())),
    onRescanFaces: (keep) => cmd.rescanFaces(keep).catch(showError),
    onCheckUpdate: () => {
      dispatch({ type: "checkingUpdate", checking: true });
      cmd
        .checkForUpdates()
        .then((info) => dispatch({ type: "updateInfo", info }), showError)
        .finally(() => dispatch({ type: "checkingUpdate", checking: false }));
    },
    onApplyUpdate: () => {
      const msiUrl = current().screen.updateInfo?.msiUrl;
      if (!msiUrl) return;
      cmd
        .applyUpdateAndRestart(msiUrl)
        .then((reply) => (reply.relaunch ? cmd.restartApp() : undefined))
        .catch(showError);
    },
    onDismissNotice: () => dispatch({ type: "dismissNotice" }),
    onPickBackup: (path) =>
      (path !== undefined ? Promise.resolve(path) : cmd.pickFolder(texts.pickBackup)).then((folder) => {
        if (folder !== null) applyCall(cmd.setBackup(folder, current().screen.backupMirror, key()));
      }, showError),
    onBackupMirror: (mirror) => applyCall(cmd.setBackup(current().screen.backupPath, mirror, key())),
    onRunBackup: () =>
      cmd.runBackup().then((at) => {
        dispatch({ type: "backupDone", at });
        showToast(texts.backupDone);
      }, showError),
  };
}
