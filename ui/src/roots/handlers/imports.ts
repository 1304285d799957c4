// The imports: the import sheet and its pages, the imports it starts, and
// the summary notice that an import leaves.
import * as cmd from "../../bridge";
import type { ImportSummary } from "../../bridge";
import { texts } from "../../texts";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

export interface ImportHandlers {
  onOpenImport(): void;
  onCloseImport(): void;
  onImportPc(): void;
  onImportPhone(): void;
  onShowUsb(): void;
  onImportPath(path: string): void;
  onDismissSummary(): void;
  onDeleteOriginals(): void;
}

export const importHandlerNames = handlerNames<ImportHandlers>({
  onOpenImport: true,
  onCloseImport: true,
  onImportPc: true,
  onImportPhone: true,
  onShowUsb: true,
  onImportPath: true,
  onDismissSummary: true,
  onDeleteOriginals: true,
});

export function importHandlers({ dispatch, showToast, showError, reloadView }: RootContext): ImportHandlers {
  const runImport = (call: Promise<ImportSummary>) => {
    dispatch({ type: "importStarted" });
    call.then(
      (summary) => {
        dispatch({ type: "imported", summary });
        reloadView().catch(showError);
      },
      (failure) => {
        dispatch({ type: "importFailed" });
        showError(failure);
      },
    );
  };

  return {
    onOpenImport: () => dispatch({ type: "importSheet", open: true }),
    onCloseImport: () => dispatch({ type: "importSheet", open: false }),
    onImportPc: () =>
      cmd.pickFolder(texts.pickImport).then((folder) => {
        if (folder !== null) runImport(cmd.importFolder(folder));
      }, showError),
    onImportPhone: () => runImport(cmd.importPhone()),
    onShowUsb: () => {
      dispatch({ type: "usbPage" });
      cmd.listRemovable().then((volumes) => dispatch({ type: "volumes", volumes }), showError);
    },
    onImportPath: (path) => runImport(cmd.importFolder(path)),
    onDismissSummary: () => {
      dispatch({ type: "summary", summary: null });
      // The notice is gone either way; the core shows it again next time at worst.
      cmd.dismissSummary().catch(() => undefined);
    },
    onDeleteOriginals: () =>
      cmd.deleteVerifiedOriginals().then((report) => {
        dispatch({ type: "originalsDeleted", report });
        showToast(texts.originalsDeleted(report.deleted, report.skipped));
      }, showError),
  };
}
