// The main screen's import: the import sheet, and the notices above the
// stage (duplicates found, the update, the last import's summary), in the
// slots the screen draws them in.  No state of its own: the root holds the
// sheet's, the notices hold theirs.
import type { ImportHandlers } from "../roots/handlers/imports";
import type { SettingsHandlers } from "../roots/handlers/settings";
import type { ViewHandlers } from "../roots/handlers/view";
import type { ConfirmRequest } from "./ConfirmSheet";
import { ImportSheet } from "./ImportSheet";
import type { RootValues } from "./mainScreenProps";
import { Notices } from "./Notices";

type Props = Pick<
  RootValues,
  | "view"
  | "importOpen"
  | "importStep"
  | "volumes"
  | "progress"
  | "canPickFolder"
  | "duplicateCount"
  | "updateNotice"
  | "updateInfo"
  | "summary"
> &
  ImportHandlers &
  Pick<SettingsHandlers, "onDismissNotice" | "onApplyUpdate"> &
  Pick<ViewHandlers, "onView">;

// `onConfirm` opens the confirmation sheet (before the originals are deleted).
export function importArea(p: Props, onConfirm: (request: ConfirmRequest) => void) {
  return {
    notices: (
      <Notices
        view={p.view}
        duplicateCount={p.duplicateCount}
        updateNotice={p.updateNotice}
        updateInfo={p.updateInfo}
        summary={p.summary}
        onView={p.onView}
        onDismissNotice={p.onDismissNotice}
        onApplyUpdate={p.onApplyUpdate}
        onDismissSummary={p.onDismissSummary}
        onDeleteOriginals={p.onDeleteOriginals}
        onConfirm={onConfirm}
      />
    ),
    sheet: p.importOpen && (
      <ImportSheet
        importStep={p.importStep}
        volumes={p.volumes}
        progress={p.progress}
        canPickFolder={p.canPickFolder}
        onImportPc={p.onImportPc}
        onImportPhone={p.onImportPhone}
        onShowUsb={p.onShowUsb}
        onImportPath={p.onImportPath}
        onCloseImport={p.onCloseImport}
      />
    ),
  };
}
