// The one component that holds state and talks to the core: it asks for the
// start-up record, subscribes to the core's five events for the life of the
// page, keeps the lists of the view on screen (always replaced by the
// Snapshot a command answers, never edited here) and hands everything, with
// one handler per user request, to the main screen.
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import * as cmd from "../bridge";
import type {
  FacesMode,
  FolderEntry,
  ImportProgress,
  ImportSummary,
  MediaItem,
  PersonEntry,
  RemovableVolume,
  Snapshot,
  TaskInfo,
  UpdateStatus,
  ViewCounts,
  ViewRef,
} from "../bridge";
import { errorText, mentionsCancel } from "../errorText";
import { sendFeedback } from "../feedback";
import { MainScreen } from "../screens/MainScreen";
import type { PreviewState, RootHandlers } from "../screens/mainScreenProps";
import { texts } from "../texts";
import {
  folderIsDeleted,
  keepSelected,
  openViewRef,
  previewAfterTrash,
  previewPlace,
  renamedPath,
  taskEnded,
  toggleSelection,
} from "./rootRules";

const TOAST_MS = 5000;
const THUMB_SETTING_DELAY_MS = 180;
const FACES_RELOAD_EVERY = 40;

// A state value that the handlers, registered once, read through a mirror
// that is updated at every change.
function useMirror<T>(initial: T): [T, (value: T) => void, MutableRefObject<T>] {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((v: T) => {
    ref.current = v;
    setValue(v);
  }, []);
  return [value, set, ref];
}

export function AppRoot() {
  const [view, setView, viewRef] = useMirror<ViewRef>({ type: "library" });
  const [media, setMedia, mediaRef] = useMirror<MediaItem[]>([]);
  const [folders, setFolders] = useState<FolderEntry[]>([]);
  const [counts, setCounts] = useState<ViewCounts>({ library: 0, inbox: 0, trash: 0 });
  const [people, setPeople] = useState<PersonEntry[]>([]);
  const [facesMode, setFacesMode] = useState<FacesMode>("on");
  const [facesDone, setFacesDone] = useState(0);
  const [facesTotal, setFacesTotal] = useState(0);
  const [facesRunning, setFacesRunning] = useState(false);
  const [askEmptyFolder, setAskEmptyFolder] = useState(true);
  const [backupPath, setBackupPath, backupPathRef] = useMirror("");
  const [backupMirror, setBackupMirror, backupMirrorRef] = useMirror(false);
  const [backupAt, setBackupAt] = useState("");
  const [thumbPx, setThumbPx] = useState(180);
  const [libraryPath, setLibraryPath] = useState("");
  const [version, setVersion, versionRef] = useMirror("0.3.0");
  const [summary, setSummary, summaryRef] = useMirror<ImportSummary | null>(null);
  const [updateNotice, setUpdateNotice] = useState<string | null>(null);
  const [updateInfo, setUpdateInfo, updateInfoRef] = useMirror<UpdateStatus | null>(null);
  const [checkingUpdate, setCheckingUpdate] = useState(false);
  const [selected, setSelected, selectedRef] = useMirror<number[]>([]);
  const [previewId, setPreviewId, previewIdRef] = useMirror<number | null>(null);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [importStep, setImportStep] = useState<"home" | "usb">("home");
  const [volumes, setVolumes] = useState<RemovableVolume[]>([]);
  const [progress, setProgress, progressRef] = useMirror<ImportProgress | null>(null);
  const [toast, setToast] = useState<string | null>(null);
  const [tasks, setTasks] = useState<TaskInfo[]>([]);
  const [duplicateCount, setDuplicateCount] = useState(0);
  const [loading, setLoading] = useState(true);

  // Kept here and not handed down.
  const thumbUrls = useRef(new Map<number, string>());
  const [thumbVersion, setThumbVersion] = useState(0);
  const rangeAnchor = useRef<number | null>(null);
  const lastTaskIds = useRef<string[]>([]);
  const thumbTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Counts the changes of the view on screen.  A Snapshot asked before the
  // latest change belongs to a view no longer shown and is dropped.
  const viewEpoch = useRef(0);

  const canPickFolder = useMemo(() => cmd.canPickFolder(), []);
  const thumbUrl = useCallback((id: number) => thumbUrls.current.get(id), [thumbVersion]);

  const root = useMemo(() => {
    const key = () => cmd.viewKeyOf(viewRef.current);

    const showToast = (text: string) => {
      setToast(text);
      if (toastTimer.current) clearTimeout(toastTimer.current);
      toastTimer.current = setTimeout(() => {
        toastTimer.current = null;
        setToast(null);
      }, TOAST_MS);
    };

    const showError = (failure: unknown) => {
      const text = errorText(failure);
      if (!mentionsCancel(text)) showToast(text);
    };

    const applySnapshot = (s: Snapshot) => {
      setMedia(s.media);
      setFolders(s.folders);
      setCounts(s.counts);
      setPeople(s.people);
      setFacesMode(s.facesMode);
      setFacesDone(s.facesDone);
      setFacesTotal(s.facesTotal);
      setFacesRunning(s.facesRunning);
      setAskEmptyFolder(s.askEmptyFolder);
      setBackupPath(s.backupPath);
      setBackupMirror(s.backupMirror);
      setBackupAt(s.backupAt);
      setSelected(keepSelected(selectedRef.current, s.media));
    };

    // A command answering a Snapshot of the view on screen: applied unless
    // the view changed while it was on its way.  Two such calls on their way
    // at once may answer in either order, and the Snapshot built first may
    // come last (the empty-folder prompt sends its setting and the deletion
    // together): once calls have overlapped, the view is asked for again
    // when the last one has answered.
    const calls = { pending: 0, overlapped: false };
    const applyCall = (call: Promise<Snapshot>, after?: (s: Snapshot) => void, onFailure = showError) => {
      const epoch = viewEpoch.current;
      calls.pending++;
      if (calls.pending > 1) calls.overlapped = true;
      call
        .then((s) => {
          if (epoch !== viewEpoch.current) return;
          applySnapshot(s);
          after?.(s);
        }, onFailure)
        .finally(() => {
          calls.pending--;
          if (calls.pending > 0 || !calls.overlapped) return;
          calls.overlapped = false;
          applyCall(cmd.snapshot(key()), undefined, () => undefined);
        });
    };

    const changeView = (next: ViewRef) => {
      viewEpoch.current++;
      setView(next);
    };

    const reloadView = (): Promise<void> => {
      const epoch = viewEpoch.current;
      return cmd.snapshot(key()).then((s) => {
        if (epoch === viewEpoch.current) applySnapshot(s);
      });
    };

    const switchView = (next: ViewRef) => {
      changeView(next);
      const epoch = viewEpoch.current;
      setSelected([]);
      setPreviewId(null);
      setLoading(true);
      cmd
        .snapshot(cmd.viewKeyOf(next))
        .then(
          (s) => epoch === viewEpoch.current && applySnapshot(s),
          (failure) => epoch === viewEpoch.current && showError(failure),
        )
        .finally(() => epoch === viewEpoch.current && setLoading(false));
    };

    const closePreviewIf = (shown: boolean) => {
      if (shown) setPreviewId(null);
    };
    const previewAmong = (ids: readonly number[]) =>
      previewIdRef.current !== null && ids.includes(previewIdRef.current);

    // Whether an import's answer is awaited.  Its progress events come on
    // another road than its answer and may come after it: those are dropped,
    // or the sheet would show an import that has ended, and could not close.
    let importing = false;
    const runImport = (call: Promise<ImportSummary>) => {
      importing = true;
      setProgress({ current: 0, total: 0, filename: texts.preparing });
      call.then(
        (result) => {
          importing = false;
          setSummary(result);
          setProgress(null);
          setImportOpen(false);
          setImportStep("home");
          setSelected([]);
          if (result.imported > 0) {
            changeView({ type: "inbox" });
            setPreviewId(null);
          }
          reloadView().catch(showError);
        },
        (failure) => {
          importing = false;
          setProgress(null);
          showError(failure);
        },
      );
    };

    const copyToFolder = (ids: number[], compressed: boolean) =>
      cmd
        .pickFolder(compressed ? texts.pickCopyCompressed : texts.pickCopy)
        .then(async (folder) => {
          if (folder === null) return;
          showToast(texts.filesCopied(await cmd.exportMedia(ids, compressed, folder)));
        })
        .catch(showError);

    const handlers: RootHandlers = {
      onView: switchView,
      onOpen: (id) => setPreviewId(id),
      onToggleSelect: (id, range) => {
        const next = toggleSelection(
          { selected: selectedRef.current, anchor: rangeAnchor.current },
          mediaRef.current,
          id,
          range,
        );
        rangeAnchor.current = next.anchor;
        setSelected(next.selected);
      },
      onClearSelect: () => setSelected([]),
      onPreviewStep: (step) => {
        const id = previewIdRef.current;
        if (id === null) return;
        const list = mediaRef.current;
        const at = list.findIndex((m) => m.id === id);
        const next = at >= 0 ? list[at + step] : undefined;
        if (next) setPreviewId(next.id);
      },
      onClosePreview: () => setPreviewId(null),
      onTrash: (ids) => {
        const before = mediaRef.current;
        const shown = previewIdRef.current;
        const position = shown === null ? -1 : before.findIndex((m) => m.id === shown);
        applyCall(cmd.trashMedia(ids, key()), (s) => {
          if (shown !== null && ids.includes(shown)) setPreviewId(previewAfterTrash(before, s.media, position, ids));
        });
      },
      onRestore: (ids) => applyCall(cmd.restoreMedia(ids, key()), () => closePreviewIf(previewAmong(ids))),
      onDeleteForever: (ids) => applyCall(cmd.deleteForever(ids, key()), () => closePreviewIf(previewAmong(ids))),
      onEmptyTrash: () => applyCall(cmd.emptyTrash(key())),
      onMove: (folder, ids) =>
        applyCall(cmd.moveToFolder(ids, folder, key()), () => {
          setSelected([]);
          closePreviewIf(previewAmong(ids) && viewRef.current.type === "inbox");
        }),
      onCreateFolder: (name, parent) => applyCall(cmd.createFolder(name, parent, key())),
      onRenameFolder: (path, newName) =>
        applyCall(cmd.renameFolder(path, newName, key()), () => {
          const v = viewRef.current;
          if (v.type !== "folder") return;
          const moved = renamedPath(v.name ?? "", path, newName);
          if (moved !== v.name) switchView({ type: "folder", name: moved });
        }),
      onDeleteFolders: (paths, destination) =>
        applyCall(cmd.deleteFolders(paths, destination, key()), () => {
          if (folderIsDeleted(viewRef.current, paths)) switchView({ type: "library" });
        }),
      onFeedback: async (type, text, website, email) => {
        const windows = await cmd.systemLabel().then(
          (label) => (typeof label === "string" ? label : ""),
          () => "",
        );
        await sendFeedback({ type, text, version: versionRef.current, windows, website, email });
        showToast(texts.feedbackSent);
      },
      onFacesMode: (mode) => applyCall(cmd.setFacesMode(mode, key())),
      onRenamePerson: (id, name) => applyCall(cmd.renamePerson(id, name, key())),
      onMergePeople: (fromId, intoId) => applyCall(cmd.mergePeople(fromId, intoId, key())),
      onHidePerson: (id, hidden) => applyCall(cmd.setPersonHidden(id, hidden, key())),
      onDeletePerson: (id) => applyCall(cmd.deletePerson(id, key())),
      onRejectPhoto: (mediaId, personId) =>
        applyCall(cmd.rejectPhoto(mediaId, personId, key()), () => closePreviewIf(previewIdRef.current === mediaId)),
      onRemoveFromGroup: (ids, personId) =>
        applyCall(cmd.rejectPhotos(ids, personId, key()), () => closePreviewIf(previewAmong(ids))),
      onOtherGroups: (ids, personId) =>
        cmd.otherGroups(ids, personId).catch((failure: unknown) => {
          showError(failure);
          throw failure;
        }),
      onMovePhoto: (mediaId, fromId, toId) =>
        applyCall(cmd.movePhoto(mediaId, fromId, toId, key()), () => {
          const v = viewRef.current;
          closePreviewIf(previewIdRef.current === mediaId && v.type === "person" && v.id === fromId);
        }),
      onCreatePerson: (mediaId) =>
        applyCall(cmd.createPersonForMedia(mediaId), (s) => {
          const person = s.people.find((p) => `person:${p.id}` === s.view);
          if (!person) return;
          changeView({ type: "person", id: person.id, name: person.name });
          setPreviewId(null);
        }),
      onSetCover: (personId, mediaId) => applyCall(cmd.setGroupCover(personId, mediaId, key())),
      onShare: (ids, compressed, toFolder) => {
        if (toFolder) {
          void copyToFolder(ids, compressed);
          return;
        }
        cmd.shareMedia(ids, compressed).catch((failure: unknown) => {
          console.warn(texts.shareUnavailableWarning, failure);
          showToast(texts.shareFallback);
          void copyToFolder(ids, compressed);
        });
      },
      onAskEmptyFolder: (ask) => applyCall(cmd.setEmptyFolderPrompt(ask, key())),
      onPickBackup: () =>
        cmd.pickFolder(texts.pickBackup).then((folder) => {
          if (folder !== null) applyCall(cmd.setBackup(folder, backupMirrorRef.current, key()));
        }, showError),
      onBackupMirror: (mirror) => applyCall(cmd.setBackup(backupPathRef.current, mirror, key())),
      onRunBackup: () =>
        cmd.runBackup().then((at) => {
          setBackupAt(at);
          showToast(texts.backupDone);
        }, showError),
      onRepairLibrary: () => cmd.repairLibrary().catch(showError),
      onRescanFaces: (keep) => cmd.rescanFaces(keep).catch(showError),
      onOpenImport: () => {
        setImportStep("home");
        setImportOpen(true);
      },
      onCloseImport: () => {
        if (progressRef.current !== null) return;
        setImportOpen(false);
        setImportStep("home");
      },
      onImportPc: () =>
        cmd.pickFolder(texts.pickImport).then((folder) => {
          if (folder !== null) runImport(cmd.importFolder(folder));
        }, showError),
      onImportPhone: () => runImport(cmd.importPhone()),
      onShowUsb: () => {
        setImportStep("usb");
        cmd.listRemovable().then(setVolumes, showError);
      },
      onImportPath: (path) => runImport(cmd.importFolder(path)),
      onOpenSettings: () => setSettingsOpen(true),
      onCloseSettings: () => setSettingsOpen(false),
      onThumb: (px) => {
        setThumbPx(px);
        if (thumbTimer.current) clearTimeout(thumbTimer.current);
        thumbTimer.current = setTimeout(() => {
          thumbTimer.current = null;
          cmd.setThumbPx(px).catch(showError);
        }, THUMB_SETTING_DELAY_MS);
      },
      onPickLibrary: () =>
        cmd
          .pickFolder(texts.pickLibrary)
          .then(async (folder) => {
            if (folder === null) return;
            const record = await cmd.setLibraryPath(folder);
            setLibraryPath(record.libraryPath);
            setThumbPx(record.thumbPx);
            thumbUrls.current = new Map();
            setThumbVersion((v) => v + 1);
            changeView({ type: "library" });
            setSelected([]);
            setPreviewId(null);
            applySnapshot(record.snapshot);
            // The import records in use are the new library's.
            setSummary(record.lastImport);
          })
          .catch(showError),
      onCheckUpdate: () => {
        setCheckingUpdate(true);
        cmd
          .checkForUpdates()
          .then(setUpdateInfo, showError)
          .finally(() => setCheckingUpdate(false));
      },
      onApplyUpdate: () => {
        const msiUrl = updateInfoRef.current?.msiUrl;
        if (!msiUrl) return;
        cmd
          .applyUpdateAndRestart(msiUrl)
          .then((reply) => (reply.relaunch ? cmd.restartApp() : undefined))
          .catch(showError);
      },
      onDismissSummary: () => {
        setSummary(null);
        cmd.dismissSummary().catch(() => undefined);
      },
      onDeleteOriginals: () =>
        cmd.deleteVerifiedOriginals().then((report) => {
          const shown = summaryRef.current;
          if (shown) setSummary({ ...shown, deletable: report.remaining, canDeleteSources: report.remaining > 0 });
          showToast(texts.originalsDeleted(report.deleted, report.skipped));
        }, showError),
      onDismissNotice: () => setUpdateNotice(null),
      onVisible: (ids) => {
        const missing = ids.filter((id) => !thumbUrls.current.has(id));
        if (missing.length > 0) cmd.requestThumbs(missing).catch(() => undefined);
      },
      onTaskPause: (taskId, pause) => {
        if (taskId === "faces") applyCall(cmd.setFacesMode(pause ? "pause" : "on", key()));
        else cmd.taskControl(taskId, pause ? "pause" : "resume").catch(showError);
      },
      onTaskCancel: (taskId) => {
        if (taskId === "faces") applyCall(cmd.setFacesMode("off", key()));
        else cmd.taskControl(taskId, "cancel").catch(showError);
      },
      onClearDuplicates: () => setDuplicateCount(0),
    };

    // Start-up: the record, and the update check made at the same time.
    const start = (gone: () => boolean) => {
        cmd.bootstrap().then(
          (record) => {
            if (gone()) return;
            setLibraryPath(record.libraryPath);
            setThumbPx(record.thumbPx);
            setVersion(record.version);
            setSummary(record.lastImport);
            setUpdateNotice(record.updateNotice);
            setFacesMode(record.facesMode);
            // A view chosen before the record came has its own Snapshot on the way.
            if (viewEpoch.current !== 0) return;
            applySnapshot(record.snapshot);
            setView(openViewRef(record.openView));
            if (record.openView === "settings") setSettingsOpen(true);
            if (record.openView === "preview" && record.snapshot.media.length > 0) {
              setPreviewId(record.snapshot.media[0].id);
            }
            setLoading(false);
          },
          (failure) => {
            if (gone()) return;
            showError(failure);
            if (viewEpoch.current === 0) setLoading(false);
          },
        );
        cmd.checkForUpdates().then(
          (status) => !gone() && status.updateAvailable && setUpdateInfo(status),
          () => undefined,
        );
    };

    // Thumbnails come in bursts of hundreds, each its own event: the grids
    // draw them once per frame, not once per event.
    let thumbFrame = false;
    const showThumbs = () => {
      if (thumbFrame) return;
      thumbFrame = true;
      requestAnimationFrame(() => {
        thumbFrame = false;
        setThumbVersion((v) => v + 1);
      });
    };

    const events = (): Promise<cmd.Unlisten>[] => [
        cmd.onTaskProgress((list) => {
          setTasks(list);
          const ended = taskEnded(lastTaskIds.current, list);
          lastTaskIds.current = list.map((t) => t.id);
          if (ended) reloadView().catch(() => undefined);
        }),
        cmd.onImportProgress((p) => importing && setProgress(p)),
        cmd.onThumbReady(({ id, path }) => {
          const url = cmd.fileUrl(path);
          if (thumbUrls.current.get(id) === url) return;
          thumbUrls.current.set(id, url);
          showThumbs();
        }),
        cmd.onDuplicatesFound((count) => setDuplicateCount(count)),
        cmd.onFacesProgress(({ done, total, running }) => {
          setFacesDone(done);
          setFacesTotal(total);
          setFacesRunning(running);
          const k = key();
          const facesView = k === "faces" || k.startsWith("person:");
          if (!running || (facesView && done % FACES_RELOAD_EVERY === 0)) reloadView().catch(() => undefined);
        }),
    ];

    return { handlers, start, events, showError };
    // Made once: the handlers read the state through the mirrors.
  }, []);

  useEffect(() => {
    let gone = false;
    root.start(() => gone);
    const subscriptions = root.events();
    // A refused subscription is ignored: the page works without that event.
    subscriptions.forEach((s) => s.catch(() => undefined));
    return () => {
      gone = true;
      for (const s of subscriptions) s.then((unlisten) => unlisten()).catch(() => undefined);
      if (toastTimer.current) clearTimeout(toastTimer.current);
      if (thumbTimer.current) clearTimeout(thumbTimer.current);
    };
  }, [root]);

  // The preview follows its id and the list: the file to show comes from the
  // core; an answer for an earlier id or list is dropped.  An item gone from
  // the list, or whose file the core cannot show, leaves no preview open: the
  // keys would otherwise act on an item no longer on screen.
  useEffect(() => {
    const item = previewId === null ? undefined : media.find((m) => m.id === previewId);
    if (previewId === null || !item) {
      setPreview(null);
      if (previewId !== null) setPreviewId(null);
      return;
    }
    let stale = false;
    cmd.previewFile(previewId).then(
      (info) => {
        if (stale) return;
        setPreview({
          url: cmd.fileUrl(info.path),
          kind: info.kind,
          native: info.native,
          name: item.name,
          takenAt: item.takenAt,
          place: previewPlace(item, viewRef.current),
        });
      },
      (failure) => {
        if (stale) return;
        setPreviewId(null);
        root.showError(failure);
      },
    );
    return () => {
      stale = true;
    };
  }, [previewId, media, root, viewRef, setPreviewId]);

  return (
    <MainScreen
      view={view}
      media={media}
      folders={folders}
      counts={counts}
      people={people}
      facesMode={facesMode}
      facesDone={facesDone}
      facesTotal={facesTotal}
      facesRunning={facesRunning}
      askEmptyFolder={askEmptyFolder}
      backupPath={backupPath}
      backupMirror={backupMirror}
      backupAt={backupAt}
      thumbPx={thumbPx}
      libraryPath={libraryPath}
      version={version}
      summary={summary}
      updateNotice={updateNotice}
      updateInfo={updateInfo}
      checkingUpdate={checkingUpdate}
      selected={selected}
      previewId={previewId}
      preview={preview}
      settingsOpen={settingsOpen}
      importOpen={importOpen}
      importStep={importStep}
      volumes={volumes}
      progress={progress}
      toast={toast}
      tasks={tasks}
      duplicateCount={duplicateCount}
      loading={loading}
      thumbUrl={thumbUrl}
      canPickFolder={canPickFolder}
      {...root.handlers}
    />
  );
}
