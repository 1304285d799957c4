// Test doubles of the interface's tests: the main screen's properties with
// every handler a mock, area by area, and a core that answers each command
// from a table.
import { vi } from "vitest";
import type { MediaItem, PersonEntry, Snapshot } from "../bridge";
import { installTransport } from "../bridge/core";
import type { EventSink, Transport } from "../bridge/transport";
import { folderHandlerNames, type FolderHandlers } from "../roots/handlers/folders";
import { importHandlerNames, type ImportHandlers } from "../roots/handlers/imports";
import { peopleHandlerNames, type PeopleHandlers } from "../roots/handlers/people";
import { settingsHandlerNames, type SettingsHandlers } from "../roots/handlers/settings";
import { sharingHandlerNames, type SharingHandlers } from "../roots/handlers/sharing";
import { sortingHandlerNames, type SortingHandlers } from "../roots/handlers/sorting";
import { viewHandlerNames, type ViewHandlers } from "../roots/handlers/view";
import { emptySnapshot, initialRootState } from "../roots/rootState";
import type { MainScreenProps, RootHandlers } from "../screens/mainScreenProps";

export type HandlerMocks = Mocks<RootHandlers>;

type Mocks<H> = { [K in keyof H]: ReturnType<typeof vi.fn> & H[K] };

// A mock for each handler of one area.
export function areaMocks<H>(names: (keyof H)[]): Mocks<H> {
  return Object.fromEntries(names.map((name) => [name, vi.fn()])) as unknown as Mocks<H>;
}

export function handlerMocks(): HandlerMocks {
  const mocks: HandlerMocks = {
    ...areaMocks<ViewHandlers>(viewHandlerNames),
    ...areaMocks<SortingHandlers>(sortingHandlerNames),
    ...areaMocks<FolderHandlers>(folderHandlerNames),
    ...areaMocks<PeopleHandlers>(peopleHandlerNames),
    ...areaMocks<ImportHandlers>(importHandlerNames),
    ...areaMocks<SettingsHandlers>(settingsHandlerNames),
    ...areaMocks<SharingHandlers>(sharingHandlerNames),
  };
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
