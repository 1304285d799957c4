// The one screen: the sidebar on the left, the main column on the right
// (header, notices, stage, task bar), and above them the preview, the sheets,
// the dialogs and the toast.  It holds no data of the library: everything
// comes from the root as properties, every request goes back through a
// handler; it keeps only what is open and what is being typed.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { viewKeyOf } from "../bridge";
import { useSharingArea } from "../dialogs/useSharingArea";
import { DuplicateReview } from "../duplicates/DuplicateReview";
import { PeopleGrid } from "../people/PeopleGrid";
import { PersonPreviewActions } from "../people/PersonPreviewActions";
import { useSettingsArea } from "../settings/useSettingsArea";
import type { OpenMenu } from "../components/placeMenu";
import { Toast } from "../components/Toast";
import type { PeriodJump } from "../grids/gridHooks";
import type { ZoomLevel } from "../grids/periods";
import { texts } from "../texts";
import { PreviewOverlay } from "../viewer/PreviewOverlay";
import { ConfirmSheet, type ConfirmRequest } from "./ConfirmSheet";
import { countLine } from "./countLine";
import { EmptyFolderPrompt } from "./EmptyFolderPrompt";
import { FolderDeleteDialog } from "./FolderDeleteDialog";
import { FolderTree } from "./FolderTree";
import { ImportSheet } from "./ImportSheet";
import { keyAction, keyTarget, type KeyAction } from "./keyboard";
import type { MainScreenProps } from "./mainScreenProps";
import { Notices } from "./Notices";
import { OtherGroupsPrompt, type OtherGroups } from "./OtherGroupsPrompt";
import { SelectionBar } from "./SelectionBar";
import { Sidebar } from "./Sidebar";
import { pushRecent } from "./sortingRules";
import { Stage } from "./Stage";
import { TaskBar } from "./TaskBar";
import { useFolderDeletion } from "./useFolderDeletion";
import { ViewHeader } from "./ViewHeader";

const CLOSE_MS = 170;

export function MainScreen(p: MainScreenProps) {
  const { view, media, preview, previewId } = p;
  const sharing = useSharingArea(p);
  const settings = useSettingsArea(p);
  const [personMoveOpen, setPersonMoveOpen] = useState(false);
  const [otherGroupsPrompt, setOtherGroupsPrompt] = useState<OtherGroups | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [recentFolders, setRecentFolders] = useState<string[]>([]);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [pickedFolders, setPickedFolders] = useState<string[]>([]);
  const [folderMenu, setFolderMenu] = useState<OpenMenu | null>(null);
  const deletion = useFolderDeletion({
    folders: p.folders,
    askEmptyFolder: p.askEmptyFolder,
    onDeleteFolders: p.onDeleteFolders,
    clearPicked: () => setPickedFolders([]),
  });
  const [level, setLevel] = useState<ZoomLevel>("days");
  // A jump is dropped when the view changes: a grid mounted again later
  // (back from an empty view or the faces) must not scroll to it once more.
  const [jump, setJump] = useState<PeriodJump | null>(null);
  const viewKey = viewKeyOf(view);
  const [jumpView, setJumpView] = useState(viewKey);
  if (jumpView !== viewKey) {
    setJumpView(viewKey);
    setJump(null);
  }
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
  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  // Opening the preview, the settings or the import sheet closes the
  // floating pickers.
  const surfaceOpen = previewId !== null || p.settingsOpen || p.importOpen;
  useEffect(() => {
    if (!surfaceOpen) return;
    setPickerOpen(false);
    setFolderMenu(null);
  }, [surfaceOpen]);

  const { onDeleteForever } = p;
  const confirmDeleteForever = useCallback(
    (ids: number[]) =>
      setConfirm({
        title: texts.deleteForeverTitle(ids.length),
        body: texts.deleteForeverBody,
        label: texts.deleteLabel,
        run: () => onDeleteForever(ids),
      }),
    [onDeleteForever],
  );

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
      pickerOpen,
      folderMenuOpen: folderMenu !== null,
      restartFacesOpen: settings.restartFacesOpen,
      settingsOpen: p.settingsOpen,
      previewOpen: previewId !== null,
      confirmPending: confirm !== null,
      newsOpen: sharing.newsOpen,
      shareOpen: sharing.shareOpen,
      importOpen: p.importOpen,
      importRunning: p.progress !== null,
      selectionCount: p.selected.length,
      isTrash,
    });
    if (action === null) return;
    const run: Record<KeyAction, () => void> = {
      closePicker: () => setPickerOpen(false),
      closeFolderMenu: () => setFolderMenu(null),
      closeRestartFaces: settings.closeRestartFaces,
      closeSettings: p.onCloseSettings,
      closeNews: sharing.closeNews,
      closeShare: sharing.closeShare,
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

  const inPreview = previewId !== null ? [previewId] : [];
  const previewActions = isTrash ? (
    <>
      <button type="button" className="preview-action" onClick={() => p.onRestore(inPreview)}>
        {texts.restore}
      </button>
      <button type="button" className="preview-action danger" onClick={() => confirmDeleteForever(inPreview)}>
        {texts.deleteForever}
      </button>
    </>
  ) : (
    <>
      <button type="button" className="preview-action" onClick={() => sharing.openShare(inPreview)}>
        {texts.share}
      </button>
      <button type="button" className="preview-action danger" onClick={() => trashFlow(inPreview)}>
        {texts.toTrash}
      </button>
      {viewPersonId !== null && previewId !== null && (
        <PersonPreviewActions
          personId={viewPersonId}
          previewId={previewId}
          people={p.people}
          moveOpen={personMoveOpen}
          onMoveOpen={setPersonMoveOpen}
          onRejectPhoto={p.onRejectPhoto}
          onSetCover={p.onSetCover}
          onMovePhoto={p.onMovePhoto}
          onCreatePerson={p.onCreatePerson}
        />
      )}
    </>
  );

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
        <FolderTree
          view={view}
          folders={p.folders}
          picked={pickedFolders}
          onPicked={setPickedFolders}
          menu={folderMenu}
          onMenu={setFolderMenu}
          onView={p.onView}
          onCreateFolder={p.onCreateFolder}
          onRenameFolder={p.onRenameFolder}
          onMove={p.onMove}
          onDeleteFolders={deletion.start}
          onClosePicker={() => setPickerOpen(false)}
        />
      </Sidebar>
      <main className="main">
        <ViewHeader
          view={view}
          countLine={line}
          onView={p.onView}
          onOpenImport={p.onOpenImport}
          canEmptyTrash={isTrash && p.selected.length === 0 && p.counts.trash > 0}
          onEmptyTrash={() =>
            setConfirm({
              title: texts.emptyTrashTitle,
              body: texts.emptyTrashBody,
              label: texts.emptyTrashLabel,
              run: p.onEmptyTrash,
            })
          }
        />
        {p.selected.length > 0 && (
          <SelectionBar
            selected={p.selected}
            isTrash={isTrash}
            folders={p.folders}
            pickerOpen={pickerOpen}
            recentFolders={recentFolders}
            onTogglePicker={() => setPickerOpen(!pickerOpen)}
            onClosePicker={() => setPickerOpen(false)}
            onPickFolder={(name) => {
              setRecentFolders(pushRecent(recentFolders, name));
              p.onMove(name, p.selected);
              setPickerOpen(false);
            }}
            onCreateFolder={(name) => p.onCreateFolder(name, null)}
            onShare={() => sharing.openShare(p.selected)}
            onTrash={() => trashFlow(p.selected)}
            onRestore={() => p.onRestore(p.selected)}
            onDeleteForever={() => confirmDeleteForever(p.selected)}
            onClearSelect={p.onClearSelect}
          />
        )}
        <Notices
          view={view}
          duplicateCount={p.duplicateCount}
          updateNotice={p.updateNotice}
          updateInfo={p.updateInfo}
          summary={p.summary}
          onView={p.onView}
          onDismissNotice={p.onDismissNotice}
          onApplyUpdate={p.onApplyUpdate}
          onDismissSummary={p.onDismissSummary}
          onDeleteOriginals={p.onDeleteOriginals}
          onConfirm={setConfirm}
        />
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
          people={
            <PeopleGrid
              people={p.people}
              coverVersion={p.coverVersion}
              onOpen={(person) => p.onView({ type: "person", id: person.id, name: person.name })}
              onRename={p.onRenamePerson}
              onMerge={p.onMergePeople}
              onHide={p.onHidePerson}
              onDelete={p.onDeletePerson}
            />
          }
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
          actions={previewActions}
        />
      )}
      {p.importOpen && (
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
      )}
      {settings.sheet}
      {confirm && <ConfirmSheet request={confirm} onClose={() => setConfirm(null)} />}
      {otherGroupsPrompt && viewPersonId !== null && viewPersonId !== 0 && (
        <OtherGroupsPrompt
          prompt={otherGroupsPrompt}
          onTrash={p.onTrash}
          onRemoveFromGroup={(ids) => p.onRemoveFromGroup(ids, viewPersonId)}
          onClose={() => setOtherGroupsPrompt(null)}
        />
      )}
      {deletion.emptyFolders && (
        <EmptyFolderPrompt
          folders={deletion.emptyFolders}
          onClose={deletion.closeEmpty}
          onDelete={(dontAskAgain) => {
            const folders = deletion.emptyFolders ?? [];
            deletion.closeEmpty();
            setPickedFolders([]);
            if (dontAskAgain) p.onAskEmptyFolder(false);
            p.onDeleteFolders(folders, "inbox");
          }}
        />
      )}
      {settings.restartFaces}
      {settings.backup}
      {sharing.news}
      {sharing.share}
      {sharing.copyFolder}
      {deletion.dialog && (
        <FolderDeleteDialog
          dialog={deletion.dialog}
          onClose={deletion.closeDialog}
          onDelete={(destination) => {
            const folders = deletion.dialog?.folders ?? [];
            setPickedFolders([]);
            deletion.closeDialog();
            p.onDeleteFolders(folders, destination);
          }}
        />
      )}
      {sharing.feedback}
      <Toast text={p.toast} />
    </div>
  );
}
