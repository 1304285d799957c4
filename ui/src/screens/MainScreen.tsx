// The one screen: the sidebar on the left, the main column on the right
// (header, notices, stage, task bar), and above them the preview, the sheets,
// the dialogs and the toast.  It holds no data of the library: everything
// comes from the root as properties, every request goes back through a
// handler; it keeps only what is open and what is being typed.  Each area
// (selection and sorting, folders, people, import, settings and backup,
// share and export) keeps its own in a hook of its own; this component puts
// their pieces in place, in the order they are drawn, and holds the view's
// own: the grid's level, the preview's closing and the keyboard map.
import { useEffect, useRef, type CSSProperties } from "react";
import { viewKeyOf } from "../bridge";
import { Toast } from "../components/Toast";
import { useSharingArea } from "../dialogs/useSharingArea";
import { DuplicateReview } from "../duplicates/DuplicateReview";
import { usePeopleArea } from "../people/usePeopleArea";
import { useSettingsArea } from "../settings/useSettingsArea";
import { PreviewOverlay } from "../viewer/PreviewOverlay";
import { countLine } from "./countLine";
import { importArea } from "./importArea";
import { keyAction, keyTarget, type KeyAction } from "./keyboard";
import type { MainScreenProps } from "./mainScreenProps";
import { Sidebar } from "./Sidebar";
import { Stage } from "./Stage";
import { TaskBar } from "./TaskBar";
import { useFolderArea } from "./useFolderArea";
import { usePreviewClose } from "./usePreviewClose";
import { useSortingArea } from "./useSortingArea";
import { useZoomLevel } from "./useZoomLevel";
import { ViewHeader } from "./ViewHeader";

export function MainScreen(p: MainScreenProps) {
  const { view, media, preview, previewId } = p;
  const isTrash = view.type === "trash";
  const viewPersonId = view.type === "person" ? (view.id ?? 0) : null;
  const zoomable = view.type !== "trash" && view.type !== "faces" && view.type !== "duplicates";

  const sharing = useSharingArea(p);
  const sorting = useSortingArea(p, { isTrash, viewPersonId, onShare: sharing.openShare });
  const folders = useFolderArea(p, sorting.closePicker);
  const people = usePeopleArea(p, viewPersonId);
  const settings = useSettingsArea(p);
  const imports = importArea(p, sorting.onConfirm);
  const { level, jump, changeLevel } = useZoomLevel(viewKeyOf(view));
  const { closing, startClose } = usePreviewClose(previewId, p.onClosePreview);

  // Opening the preview, the settings or the import sheet closes the
  // floating pickers.
  const surfaceOpen = previewId !== null || p.settingsOpen || p.importOpen;
  const { closePicker } = sorting;
  const { closeMenu } = folders;
  useEffect(() => {
    if (!surfaceOpen) return;
    closePicker();
    closeMenu();
  }, [surfaceOpen, closePicker, closeMenu]);

  // The keyboard map, on the whole window, always with the current state.
  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e: KeyboardEvent) => {
    const action = keyAction(e.key, keyTarget(e.target), {
      pickerOpen: sorting.pickerOpen,
      folderMenuOpen: folders.menuOpen,
      restartFacesOpen: settings.restartFacesOpen,
      settingsOpen: p.settingsOpen,
      previewOpen: previewId !== null,
      confirmPending: sorting.confirmPending,
      newsOpen: sharing.newsOpen,
      shareOpen: sharing.shareOpen,
      importOpen: p.importOpen,
      importRunning: p.progress !== null,
      selectionCount: p.selected.length,
      isTrash,
    });
    if (action === null) return;
    const run: Record<KeyAction, () => void> = {
      closePicker: sorting.closePicker,
      closeFolderMenu: folders.closeMenu,
      closeRestartFaces: settings.closeRestartFaces,
      closeSettings: p.onCloseSettings,
      closeNews: sharing.closeNews,
      closeShare: sharing.closeShare,
      closeImport: p.onCloseImport,
      clearSelection: p.onClearSelect,
      closePreview: startClose,
      previous: () => p.onPreviewStep(-1),
      next: () => p.onPreviewStep(1),
      trashPreview: () => previewId !== null && sorting.trashFlow([previewId]),
      trashSelection: () => sorting.trashFlow(p.selected),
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
      <Sidebar
        view={view}
        counts={p.counts}
        people={p.people}
        onView={p.onView}
        onOpenSettings={p.onOpenSettings}
        onFeedback={sharing.openFeedback}
        onNews={sharing.openNews}
        onBackup={settings.openBackup}
      >
        {folders.tree}
      </Sidebar>
      <main className="main">
        <ViewHeader
          view={view}
          countLine={line}
          onView={p.onView}
          onOpenImport={p.onOpenImport}
          canEmptyTrash={sorting.canEmptyTrash}
          onEmptyTrash={sorting.askEmptyTrash}
        />
        {sorting.selectionBar}
        {imports.notices}
        <Stage
          view={view}
          media={media}
          loading={p.loading}
          zoomable={zoomable}
          level={level}
          jump={jump}
          onLevel={changeLevel}
          thumbPx={p.thumbPx}
          selected={p.selected}
          thumbUrl={p.thumbUrl}
          onOpen={p.onOpen}
          onToggleSelect={p.onToggleSelect}
          onVisible={p.onVisible}
          people={people.grid}
          duplicates={
            <DuplicateReview
              onDone={() => {
                p.onClearDuplicates();
                p.onView({ type: "library" });
              }}
            />
          }
        />
        <TaskBar
          tasks={p.tasks}
          onPause={p.onTaskPause}
          onCancel={p.onTaskCancel}
          raised={(p.importOpen && p.progress !== null) || p.settingsOpen}
        />
      </main>
      {previewId !== null && preview !== null && (
        <PreviewOverlay
          preview={preview}
          previewId={previewId}
          media={media}
          closing={closing}
          onClose={startClose}
          onStep={p.onPreviewStep}
          actions={
            <>
              {sorting.previewActions}
              {people.previewActions}
            </>
          }
        />
      )}
      {imports.sheet}
      {settings.sheet}
      {sorting.confirmSheet}
      {sorting.otherGroups}
      {folders.emptyPrompt}
      {settings.restartFaces}
      {settings.backup}
      {sharing.news}
      {sharing.share}
      {sharing.copyFolder}
      {folders.deleteDialog}
      {sharing.feedback}
      <Toast text={p.toast} />
    </div>
  );
}
