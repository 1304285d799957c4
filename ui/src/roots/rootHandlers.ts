// What the root does for each user request, for each event of the core that
// changes its state, and at start-up.  The handlers come by area from
// handlers/, all made over one shared context (handlers/context.ts); this
// module puts them together and holds the start-up and the subscriptions.
import * as cmd from "../bridge";
import type { RootHandlers } from "../screens/mainScreenProps";
import { makeRootContext, type RootDeps } from "./handlers/context";
import { folderHandlerNames, folderHandlers } from "./handlers/folders";
import { importHandlerNames, importHandlers } from "./handlers/imports";
import { peopleHandlerNames, peopleHandlers } from "./handlers/people";
import { settingsHandlerNames, settingsHandlers } from "./handlers/settings";
import { sharingHandlerNames, sharingHandlers } from "./handlers/sharing";
import { sortingHandlerNames, sortingHandlers } from "./handlers/sorting";
import { viewHandlerNames, viewHandlers } from "./handlers/view";
import { facesReloadDue } from "./rootRules";

// Every handler's name, area by area.
export const rootHandlerNames: (keyof RootHandlers)[] = [
  ...viewHandlerNames,
  ...sortingHandlerNames,
  ...folderHandlerNames,
  ...peopleHandlerNames,
  ...importHandlerNames,
  ...settingsHandlerNames,
  ...sharingHandlerNames,
];

export interface Root {
  handlers: RootHandlers;
  // Start-up: the record, and the update check made at the same time.
  // Answers that come once `gone` is true are dropped.
  start(gone: () => boolean): void;
  // The subscriptions to the events that change the root's state; returns
  // what ends them.
  listen(): () => void;
  // A task of the core ended: the view on screen may have changed with it.
  taskEnded(): void;
  // The preview whose file the core cannot show closes.
  previewFailed(failure: unknown): void;
  // Ends the pending thumbnail-size timer.
  dispose(): void;
}

export function makeRoot(deps: RootDeps): Root {
  const ctx = makeRootContext(deps);
  const { dispatch, showError, key, reloadView } = ctx;
  // Where the feedback form is sent: the core's setting, none until the
  // start-up record names one.
  let feedbackSite = "";

  const handlers: RootHandlers = {
    ...viewHandlers(ctx),
    ...sortingHandlers(ctx),
    ...folderHandlers(ctx),
    ...peopleHandlers(ctx),
    ...importHandlers(ctx),
    ...settingsHandlers(ctx),
    ...sharingHandlers(ctx, () => feedbackSite),
  };

  const start = (gone: () => boolean) => {
    cmd.bootstrap().then(
      (record) => {
        feedbackSite = typeof record.feedbackSite === "string" ? record.feedbackSite : "";
        if (!gone()) dispatch({ type: "bootstrap", record });
      },
      (failure) => {
        if (gone()) return;
        showError(failure);
        dispatch({ type: "bootstrapFailed" });
      },
    );
    // Only an update to offer is shown; a failed check at start-up says nothing.
    cmd.checkForUpdates().then(
      (info) => !gone() && info.updateAvailable && dispatch({ type: "updateInfo", info }),
      () => undefined,
    );
  };

  // The reloads that events cause are catch-ups: their failure leaves the
  // last answer shown.
  const listen = () => {
    const ends = [
      cmd.onImportProgress((progress) => dispatch({ type: "importProgress", progress })),
      cmd.onDuplicatesFound((count) => dispatch({ type: "duplicates", count })),
      cmd.onFacesProgress((progress) => {
        dispatch({ type: "facesProgress", progress });
        if (facesReloadDue(key(), progress)) reloadView().catch(() => undefined);
      }),
    ].map(cmd.endOnCleanup);
    return () => ends.forEach((end) => end());
  };

  const taskEnded = () => {
    reloadView().catch(() => undefined);
  };

  const previewFailed = (failure: unknown) => {
    ctx.closePreview();
    showError(failure);
  };

  return { handlers, start, listen, taskEnded, previewFailed, dispose: ctx.end };
}
