// What the root does for each user request, for each event of the core that
// changes its state, and at start-up: the calls to the core, and the actions
// that their answers dispatch.  Made once per root; the state is read
// through `current`, which every dispatch brings up to date at once, so that
// handlers registered once always send the key of the view on screen.
import type { Dispatch } from "react";
import * as cmd from "../bridge";
import type { ImportSummary, Snapshot, ViewRef } from "../bridge";
import { sendFeedback } from "../feedback";
import type { RootHandlers } from "../screens/mainScreenProps";
import { texts } from "../texts";
import { facesReloadDue, folderIsDeleted, previewAfterTrash, renamedPath } from "./rootRules";
import type { RootAction, RootState } from "./rootState";

const THUMB_SETTING_DELAY_MS = 180;

export interface RootDeps {
  current: () => RootState;
  dispatch: Dispatch<RootAction>;
  showToast: (text: string) => void;
  showError: (failure: unknown) => void;
  requestThumbs: (ids: readonly number[]) => void;
  clearThumbs: () => void;
  // Whether the computer's folder chooser can be shown; when not, a copy
  // waits for a typed folder.
  canPickFolder?: () => boolean;
}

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

export function makeRoot({
  current,
  dispatch,
  showToast,
  showError,
  requestThumbs,
  clearThumbs,
  canPickFolder = cmd.canPickFolder,
}: RootDeps): Root {
  const key = () => cmd.viewKeyOf(current().screen.view);
  const fresh = (epoch: number) => epoch === current().viewEpoch;

  // A command answering a Snapshot of the view on screen: applied unless
  // the view changed while it was on its way.  Two such calls on their way
  // at once may answer in either order, and the Snapshot built first may
  // come last (the empty-folder prompt sends its setting and the deletion
  // together): once calls have overlapped, the view is asked for again
  // when the last one has answered.
  const calls = { pending: 0, overlapped: false };
  const applyCall = (call: Promise<Snapshot>, after?: (s: Snapshot) => void, onFailure = showError) => {
    const epoch = current().viewEpoch;
    calls.pending++;
    if (calls.pending > 1) calls.overlapped = true;
    call
      .then((snapshot) => {
        if (!fresh(epoch)) return;
        dispatch({ type: "snapshot", snapshot });
        after?.(snapshot);
      }, onFailure)
      .finally(() => {
        calls.pending--;
        if (calls.pending > 0 || !calls.overlapped) return;
        calls.overlapped = false;
        // This one is only a catch-up: its failure leaves the last answer shown.
        applyCall(cmd.snapshot(key()), undefined, () => undefined);
      });
  };

  // A people command: its answer may carry a cover rewritten in place.
  const peopleCall = (call: Promise<Snapshot>, after?: (s: Snapshot) => void) =>
    applyCall(call, (s) => {
      dispatch({ type: "coversChanged" });
      after?.(s);
    });

  const reloadView = (): Promise<void> => {
    const epoch = current().viewEpoch;
    return cmd.snapshot(key()).then((snapshot) => {
      if (fresh(epoch)) dispatch({ type: "snapshot", snapshot });
    });
  };

  const switchView = (view: ViewRef) => {
    dispatch({ type: "switchView", view });
    const epoch = current().viewEpoch;
    cmd
      .snapshot(cmd.viewKeyOf(view))
      .then(
        (snapshot) => fresh(epoch) && dispatch({ type: "snapshot", snapshot }),
        (failure) => fresh(epoch) && showError(failure),
      )
      .finally(() => fresh(epoch) && dispatch({ type: "viewLoaded" }));
  };

  const closePreview = () => dispatch({ type: "preview", id: null });
  const closePreviewIf = (shown: boolean) => {
    if (shown) closePreview();
  };
  const previewAmong = (ids: readonly number[]) => {
    const id = current().screen.previewId;
    return id !== null && ids.includes(id);
  };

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

  const copyInto = (ids: number[], compressed: boolean, folder: string) =>
    cmd.exportMedia(ids, compressed, folder).then((n) => showToast(texts.filesCopied(n)), showError);

  const copyToFolder = (ids: number[], compressed: boolean) => {
    if (!canPickFolder()) {
      dispatch({ type: "copyAsk", ask: { ids, compressed } });
      return;
    }
    cmd
      .pickFolder(compressed ? texts.pickCopyCompressed : texts.pickCopy)
      .then((folder) => (folder === null ? undefined : copyInto(ids, compressed, folder)))
      .catch(showError);
  };

  let thumbTimer: ReturnType<typeof setTimeout> | null = null;
  // Where the feedback form is sent: the core's setting, none until the
  // start-up record names one.
  let feedbackSite = "";

  const handlers: RootHandlers = {
    onView: switchView,
    onOpen: (id) => dispatch({ type: "preview", id }),
    onToggleSelect: (id, range) => dispatch({ type: "toggleSelect", id, range }),
    onClearSelect: () => dispatch({ type: "clearSelection" }),
    onPreviewStep: (step) => dispatch({ type: "previewStep", step }),
    onClosePreview: closePreview,
    onTrash: (ids) => {
      const before = current().screen.media;
      const shown = current().screen.previewId;
      const position = shown === null ? -1 : before.findIndex((m) => m.id === shown);
      applyCall(cmd.trashMedia(ids, key()), (s) => {
        if (shown !== null && ids.includes(shown)) {
          dispatch({ type: "preview", id: previewAfterTrash(before, s.media, position, ids) });
        }
      });
    },
    onRestore: (ids) => applyCall(cmd.restoreMedia(ids, key()), () => closePreviewIf(previewAmong(ids))),
    onDeleteForever: (ids) => applyCall(cmd.deleteForever(ids, key()), () => closePreviewIf(previewAmong(ids))),
    onEmptyTrash: () => applyCall(cmd.emptyTrash(key())),
    onMove: (folder, ids) =>
      applyCall(cmd.moveToFolder(ids, folder, key()), () => {
        dispatch({ type: "clearSelection" });
        closePreviewIf(previewAmong(ids) && current().screen.view.type === "inbox");
      }),
    onCreateFolder: (name, parent) => applyCall(cmd.createFolder(name, parent, key())),
    onRenameFolder: (path, newName) =>
      applyCall(cmd.renameFolder(path, newName, key()), () => {
        const view = current().screen.view;
        if (view.type !== "folder") return;
        const moved = renamedPath(view.name ?? "", path, newName);
        if (moved !== view.name) switchView({ type: "folder", name: moved });
      }),
    onDeleteFolders: (paths, destination) =>
      applyCall(cmd.deleteFolders(paths, destination, key()), () => {
        if (folderIsDeleted(current().screen.view, paths)) switchView({ type: "library" });
      }),
    onFeedback: async (type, text, website, email) => {
      const windows = await cmd.systemLabel().then(
        (label) => (typeof label === "string" ? label : ""),
        () => "",
      );
      await sendFeedback({ type, text, version: current().screen.version, windows, website, email }, feedbackSite);
      showToast(texts.feedbackSent);
    },
    onFacesMode: (mode) => applyCall(cmd.setFacesMode(mode, key())),
    onRenamePerson: (id, name) => applyCall(cmd.renamePerson(id, name, key())),
    onMergePeople: (fromId, intoId) => peopleCall(cmd.mergePeople(fromId, intoId, key())),
    onHidePerson: (id, hidden) => applyCall(cmd.setPersonHidden(id, hidden, key())),
    onDeletePerson: (id) => applyCall(cmd.deletePerson(id, key())),
    onRejectPhoto: (mediaId, personId) =>
      peopleCall(cmd.rejectPhoto(mediaId, personId, key()), () =>
        closePreviewIf(current().screen.previewId === mediaId),
      ),
    onRemoveFromGroup: (ids, personId) =>
      applyCall(cmd.rejectPhotos(ids, personId, key()), () => closePreviewIf(previewAmong(ids))),
    onOtherGroups: (ids, personId) =>
      cmd.otherGroups(ids, personId).catch((failure: unknown) => {
        showError(failure);
        throw failure;
      }),
    onMovePhoto: (mediaId, fromId, toId) =>
      peopleCall(cmd.movePhoto(mediaId, fromId, toId, key()), () => {
        const { view, previewId } = current().screen;
        closePreviewIf(previewId === mediaId && view.type === "person" && view.id === fromId);
      }),
    onCreatePerson: (mediaId) =>
      peopleCall(cmd.createPersonForMedia(mediaId), (s) => {
        const person = s.people.find((p) => `person:${p.id}` === s.view);
        if (person) dispatch({ type: "showView", view: { type: "person", id: person.id, name: person.name } });
      }),
    onSetCover: (personId, mediaId) => peopleCall(cmd.setGroupCover(personId, mediaId, key())),
    onShare: (ids, compressed, toFolder) => {
      if (toFolder) {
        copyToFolder(ids, compressed);
        return;
      }
      cmd.shareMedia(ids, compressed).catch((failure: unknown) => {
        console.warn(texts.shareUnavailableWarning, failure);
        showToast(texts.shareFallback);
        copyToFolder(ids, compressed);
      });
    },
    onCopyPath: (path) => {
      const ask = current().screen.copyAsk;
      dispatch({ type: "copyAsk", ask: null });
      if (ask && path !== null) void copyInto(ask.ids, ask.compressed, path);
    },
    onAskEmptyFolder: (ask) => applyCall(cmd.setEmptyFolderPrompt(ask, key())),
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
    onRepairLibrary: () => cmd.repairLibrary().catch(showError),
    onRescanFaces: (keep) => cmd.rescanFaces(keep).catch(showError),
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
    onDismissNotice: () => dispatch({ type: "dismissNotice" }),
    onVisible: requestThumbs,
    onTaskPause: (taskId, pause) => {
      if (taskId === "faces") applyCall(cmd.setFacesMode(pause ? "pause" : "on", key()));
      else cmd.taskControl(taskId, pause ? "pause" : "resume").catch(showError);
    },
    onTaskCancel: (taskId) => {
      if (taskId === "faces") applyCall(cmd.setFacesMode("off", key()));
      else cmd.taskControl(taskId, "cancel").catch(showError);
    },
    onClearDuplicates: () => dispatch({ type: "duplicates", count: 0 }),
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
    closePreview();
    showError(failure);
  };

  const dispose = () => {
    if (thumbTimer) clearTimeout(thumbTimer);
    thumbTimer = null;
  };

  return { handlers, start, listen, taskEnded, previewFailed, dispose };
}
