// The main screen's selection and sorting: the selection bar and its
// "Ranger dans" picker, the trash flow (which first asks for the other
// persons of a person's photos), the confirmations, and the sorting buttons
// of the preview's foot, in the slots the screen draws them in.
import { useCallback, useState } from "react";
import type { FolderHandlers } from "../roots/handlers/folders";
import type { PeopleHandlers } from "../roots/handlers/people";
import type { SortingHandlers } from "../roots/handlers/sorting";
import { texts } from "../texts";
import { ConfirmSheet, type ConfirmRequest } from "./ConfirmSheet";
import type { RootValues } from "./mainScreenProps";
import { OtherGroupsPrompt, type OtherGroups } from "./OtherGroupsPrompt";
import { SelectionBar } from "./SelectionBar";
import { pushRecent } from "./sortingRules";

type Props = Pick<RootValues, "selected" | "folders" | "counts" | "previewId"> &
  SortingHandlers &
  Pick<FolderHandlers, "onCreateFolder"> &
  Pick<PeopleHandlers, "onOtherGroups" | "onRemoveFromGroup">;

interface Around {
  isTrash: boolean;
  // The person of the view on screen (0 for the faces without a person), or null.
  viewPersonId: number | null;
  // Opens the share dialog for these ids.
  onShare: (ids: number[]) => void;
}

export function useSortingArea(p: Props, { isTrash, viewPersonId, onShare }: Around) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const [recentFolders, setRecentFolders] = useState<string[]>([]);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [otherGroupsPrompt, setOtherGroupsPrompt] = useState<OtherGroups | null>(null);
  const closePicker = useCallback(() => setPickerOpen(false), []);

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

  const inPreview = p.previewId !== null ? [p.previewId] : [];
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
      <button type="button" className="preview-action" onClick={() => onShare(inPreview)}>
        {texts.share}
      </button>
      <button type="button" className="preview-action danger" onClick={() => trashFlow(inPreview)}>
        {texts.toTrash}
      </button>
    </>
  );

  return {
    pickerOpen,
    closePicker,
    confirmPending: confirm !== null,
    onConfirm: setConfirm,
    trashFlow,
    canEmptyTrash: isTrash && p.selected.length === 0 && p.counts.trash > 0,
    askEmptyTrash: () =>
      setConfirm({
        title: texts.emptyTrashTitle,
        body: texts.emptyTrashBody,
        label: texts.emptyTrashLabel,
        run: p.onEmptyTrash,
      }),
    previewActions,
    selectionBar: p.selected.length > 0 && (
      <SelectionBar
        selected={p.selected}
        isTrash={isTrash}
        folders={p.folders}
        pickerOpen={pickerOpen}
        recentFolders={recentFolders}
        onTogglePicker={() => setPickerOpen(!pickerOpen)}
        onClosePicker={closePicker}
        onPickFolder={(name) => {
          setRecentFolders(pushRecent(recentFolders, name));
          p.onMove(name, p.selected);
          setPickerOpen(false);
        }}
        onCreateFolder={(name) => p.onCreateFolder(name, null)}
        onShare={() => onShare(p.selected)}
        onTrash={() => trashFlow(p.selected)}
        onRestore={() => p.onRestore(p.selected)}
        onDeleteForever={() => confirmDeleteForever(p.selected)}
        onClearSelect={p.onClearSelect}
      />
    ),
    confirmSheet: confirm && <ConfirmSheet request={confirm} onClose={() => setConfirm(null)} />,
    otherGroups: otherGroupsPrompt && viewPersonId !== null && viewPersonId !== 0 && (
      <OtherGroupsPrompt
        prompt={otherGroupsPrompt}
        onTrash={p.onTrash}
        onRemoveFromGroup={(ids) => p.onRemoveFromGroup(ids, viewPersonId)}
        onClose={() => setOtherGroupsPrompt(null)}
      />
    ),
  };
}
