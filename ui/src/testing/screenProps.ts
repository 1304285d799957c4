// Test doubles of the interface's tests: the main screen's properties with
// every handler a mock, and a core that answers each command from a table.
import { vi } from "vitest";
import type { MediaItem, PersonEntry, Snapshot } from "../bridge";
import { installTransport } from "../bridge/core";
import type { EventSink, Transport } from "../bridge/transport";
import { emptySnapshot, initialRootState } from "../roots/rootState";
import type { MainScreenProps, RootHandlers } from "../screens/mainScreenProps";

export type HandlerMocks = { [K in keyof RootHandlers]: ReturnType<typeof vi.fn> & RootHandlers[K] };

const handlerNames: (keyof RootHandlers)[] = [
  "onView",
  "onOpen",
  "onToggleSelect",
  "onClearSelect",
  "onPreviewStep",
  "onClosePreview",
  "onTrash",
  "onRestore",
  "onDeleteForever",
  "onEmptyTrash",
  "onMove",
  "onCreateFolder",
  "onRenameFolder",
  "onDeleteFolders",
  "onFeedback",
  "onFacesMode",
  "onRenamePerson",
  "onMergePeople",
  "onHidePerson",
  "onDeletePerson",
  "onRejectPhoto",
  "onRemoveFromGroup",
  "onOtherGroups",
  "onMovePhoto",
  "onCreatePerson",
  "onSetCover",
  "onShare",
  "onCopyPath",
  "onAskEmptyFolder",
  "onPickBackup",
  "onBackupMirror",
  "onRunBackup",
  "onRepairLibrary",
  "onRescanFaces",
  "onOpenImport",
  "onCloseImport",
  "onImportPc",
  "onImportPhone",
  "onShowUsb",
  "onImportPath",
  "onOpenSettings",
  "onCloseSettings",
  "onThumb",
  "onPickLibrary",
  "onCheckUpdate",
  "onApplyUpdate",
  "onDismissSummary",
  "onDeleteOriginals",
  "onDismissNotice",
  "onVisible",
  "onTaskPause",
  "onTaskCancel",
  "onClearDuplicates",
];

export function handlerMocks(): HandlerMocks {
  const mocks = Object.fromEntries(handlerNames.map((name) => [name, vi.fn()])) as unknown as HandlerMocks;
  mocks.onFeedback.mockResolvedValue(undefined);
  mocks.onOtherGroups.mockResolvedValue([]);
  return mocks;
}

export const person = (id: number, name: string, count: number, hidden = false): PersonEntry => ({
  id,
  name,
  count,
  hidden,
  cover: null,
});

export const photo = (id: number, name: string, takenAt = "2026-10-19T18:40:00"): MediaItem => ({
  id,
  name,
  kind: "photo",
  takenAt,
  groupAt: takenAt,
  folder: null,
});

export function screenProps(overrides: Partial<MainScreenProps> = {}): MainScreenProps & { mocks: HandlerMocks } {
  const mocks = handlerMocks();
  return {
    ...initialRootState.screen,
    libraryPath: "/home/test/Images/Mirelda",
    loading: false,
    preview: null,
    toast: null,
    tasks: [],
    thumbUrl: () => undefined,
    canPickFolder: true,
    copyAsk: null,
    ...mocks,
    ...overrides,
    mocks,
  };
}

export function snapshotOf(changes: Partial<Snapshot> = {}): Snapshot {
  return {
    ...emptySnapshot(),
    view: "library",
    ...changes,
  };
}

export interface CoreCall {
  name: string;
  args: Record<string, unknown>;
}

// A core whose answers come from `answers` by command name (a function of
// the arguments, or a value; an Error is a failure); any other command
// answers null.  Installed as the bridge's transport.
export function fakeCore(answers: Record<string, unknown> = {}) {
  const calls: CoreCall[] = [];
  let sink: EventSink | null = null;
  const transport: Transport = {
    kind: "browser",
    async invoke(name, args) {
      calls.push({ name, args });
      const entry = answers[name];
      const answer = typeof entry === "function" ? await (entry as (a: typeof args) => unknown)(args) : entry;
      if (answer instanceof Error) throw answer;
      return answer === undefined ? null : answer;
    },
    fileUrl: (p) => `asset:${p}`,
    videoUrl: (p) => `media:${p}`,
    watch(_event, s) {
      sink = s;
    },
  };
  installTransport(transport);
  return {
    calls,
    named: (name: string) => calls.filter((c) => c.name === name),
    emit: (name: string, payload: unknown) => sink?.(name, payload),
  };
}
