// The one screen: the sidebar on the left, the main column on the right
// (header, notices, stage, task bar), and above them the preview, the sheets,
// the dialogs and the toast.  It holds no data of the library: everything
// comes from the root as properties, every request goes back through a
// handler; it keeps only what is open and what is being typed.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { Toast } from "../components/Toast";
import type { PeriodJump } from "../grids/gridHooks";
import type { ZoomLevel } from "../grids/periods";
import { PreviewOverlay } from "../viewer/PreviewOverlay";
import { countLine } from "./countLine";
import { keyAction, keyTarget, type KeyAction } from "./keyboard";
import type { MainScreenProps } from "./mainScreenProps";
import { Sidebar } from "./Sidebar";
import { Stage } from "./Stage";
import { ViewHeader } from "./ViewHeader";

const CLOSE_MS = 170;

export function MainScreen(p: MainScreenProps) {
  const { view, media, preview, previewId } = p;
  const [newsOpen, setNewsOpen] = useState(false);
  // Read by the backup and feedback dialogs and the faces restart prompt, which come with their screens.
  const [, setBackupOpen] = useState(false);
  const [, setFeedbackOpen] = useState(false);
  const [restartFacesOpen, setRestartFacesOpen] = useState(false);
  // Read by the other-groups prompt, which comes with the selection actions.
  const [, setOtherGroupsPrompt] = useState<{ ids: number[]; names: string[] } | null>(null);
  const [level, setLevel] = useState<ZoomLevel>("days");
  const [jump, setJump] = useState<PeriodJump | null>(null);
  const [closing, setClosing] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const isTrash = view.type === "trash";
  const viewPersonId = view.type === "person" ? (view.id ?? 0) : null;
  const zoomable = view.type !== "trash" && view.type !== "faces" && view.type !== "duplicates";

  const changeLevel = useCallback((next: ZoomLevel, key?: string, y?: number) => {
    setLevel(next);
    setJump(key === undefined ? null : { key, y: y ?? 0, seq: Date.now() });
  }, []);

  const { onClosePreview } = p;
  const startClose = useCallback(() => {
    if (closeTimer.current) return;
    setClosing(true);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setClosing(false);
      onClosePreview();
    }, CLOSE_MS);
  }, [onClosePreview]);

  // A preview closed by other means drops its closing mark; a pending close
  // ends with the screen.
  useEffect(() => {
    if (previewId !== null) return;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    setClosing(false);
  }, [previewId]);
  useEffect(() => () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
  }, []);

  // The trash flow: in a person's view the other persons of these photos
  // are asked for first.
  const { onTrash, onOtherGroups } = p;
  const trashFlow = useCallback(
    (ids: number[]) => {
      if (ids.length === 0) return;
      if (viewPersonId === null || viewPersonId === 0) return onTrash(ids);
      onOtherGroups(ids, viewPersonId).then(
        (names) => (names.length === 0 ? onTrash(ids) : setOtherGroupsPrompt({ ids, names })),
        () => undefined,
      );
    },
    [viewPersonId, onTrash, onOtherGroups],
  );

  // The keyboard map, on the whole window, always with the current state.
  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e: KeyboardEvent) => {
    const action = keyAction(e.key, keyTarget(e.target), {
      // The "Ranger dans" panel, the folder menu, the confirmation and the
      // share dialog come with their screens.
      pickerOpen: false,
      folderMenuOpen: false,
      restartFacesOpen,
      settingsOpen: p.settingsOpen,
      previewOpen: previewId !== null,
      confirmPending: false,
      newsOpen,
      shareOpen: false,
      importOpen: p.importOpen,
      importRunning: p.progress !== null,
      selectionCount: p.selected.length,
      isTrash,
    });
    if (action === null) return;
    const run: Record<KeyAction, () => void> = {
      closePicker: () => undefined,
      closeFolderMenu: () => undefined,
      closeRestartFaces: () => setRestartFacesOpen(false),
      closeSettings: p.onCloseSettings,
      closeNews: () => setNewsOpen(false),
      closeShare: () => undefined,
      closeImport: p.onCloseImport,
      clearSelection: p.onClearSelect,
      closePreview: startClose,
      previous: () => p.onPreviewStep(-1),
      next: () => p.onPreviewStep(1),
      trashPreview: () => previewId !== null && trashFlow([previewId]),
      trashSelection: () => trashFlow(p.selected),
    };
    if (action === "previous" || action === "next") e.preventDefault();
    run[action]();
  };
  useEffect(() => {
    const listener = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  const line = countLine({
    view,
    loading: p.loading,
    mediaCount: media.length,
    facesDone: p.facesDone,
    facesTotal: p.facesTotal,
    facesRunning: p.facesRunning,
    facesMode: p.facesMode,
    people: p.people,
  });

  return (
    <div className="app" style={{ "--thumb": `${p.thumbPx}px` } as CSSProperties}>
      <Sidebar view={view} counts={p.counts} people={p.people} onView={p.onView} onOpenSettings={p.onOpenSettings}
        onFeedback={() => setFeedbackOpen(true)} onNews={() => setNewsOpen(true)} onBackup={() => setBackupOpen(true)} />
      <main className="main">
        <ViewHeader view={view} countLine={line} onView={p.onView} onOpenImport={p.onOpenImport} />
        {/* The selection bar and its "Ranger dans" panel come here. */}
        {/* The notices come here: duplicates, update notice, update banner, import summary. */}
        <Stage view={view} media={media} loading={p.loading} zoomable={zoomable} level={level} jump={jump}
          onLevel={changeLevel} thumbPx={p.thumbPx} selected={p.selected} thumbUrl={p.thumbUrl} onOpen={p.onOpen}
          onToggleSelect={p.onToggleSelect} onVisible={p.onVisible} />
        {/* The task bar comes here. */}
      </main>
      {previewId !== null && preview !== null && (
        <PreviewOverlay preview={preview} previewId={previewId} media={media} closing={closing} onClose={startClose}
          onStep={p.onPreviewStep} />
      )}
      {/* The sheets and dialogs come here, in this order: import, settings, confirmation, other groups,
          empty folder, faces restart, backup, news, share, folder deletion, feedback. */}
      <Toast text={p.toast} />
    </div>
  );
}
