// The screenshot mode's root (page parameter `ecran`): the main screen over
// fixed samples, without the core.  Its handlers change only its own state:
// the view, the selection, the preview, the sheets and the thumbnail size.
import { useState } from "react";
import type { ViewRef } from "../bridge";
import { MainScreen } from "../screens/MainScreen";
import type { RootHandlers, RootValues } from "../screens/mainScreenProps";
import { screenSetup } from "../screenSetup";
import { rootHandlerNames } from "./rootHandlers";
import { emptySnapshot } from "./rootState";
import {
  sampleFolders,
  sampleImage,
  sampleLibraryPath,
  sampleRecogniser,
  samplePeople,
  samplePreview,
  sampleSummary,
  sampleViewMedia,
} from "./screenshotSamples";

const nothing = () => undefined;
const done = () => Promise.resolve();
// The requests this mode does not play do nothing.  Typed so that a handler
// that answers a promise cannot be left to one that answers nothing.
const inert = Object.fromEntries(rootHandlerNames.map((name) => [name, nothing])) as {
  [K in keyof RootHandlers]: typeof nothing;
};

export function ScreenshotRoot({ screen }: { screen: string }) {
  const setup = screenSetup[screen];
  const [view, setView] = useState<ViewRef>({ type: setup.view });
  const [selected, setSelected] = useState<number[]>([]);
  const [previewId, setPreviewId] = useState<number | null>(setup.previewId);
  const [settingsOpen, setSettingsOpen] = useState(setup.settingsOpen);
  const [importOpen, setImportOpen] = useState(false);
  const [thumbPx, setThumbPx] = useState(180);

  const media = sampleViewMedia(view);
  const preview = samplePreview(previewId, view);
  const closeImport = () => setImportOpen(false);

  const values: RootValues = {
    ...emptySnapshot(),
    view,
    media,
    folders: [...sampleFolders],
    counts: { library: 13, inbox: 6, trash: 2 },
    people: [...samplePeople],
    facesMode: "off",
    thumbPx,
    libraryPath: sampleLibraryPath,
    version: "0.3.0",
    recogniser: sampleRecogniser,
    summary: sampleSummary,
    updateNotice: null,
    updateInfo: null,
    checkingUpdate: false,
    selected,
    previewId: preview === null ? null : previewId,
    preview,
    settingsOpen,
    importOpen,
    importStep: "home",
    volumes: [],
    progress: null,
    toast: null,
    tasks: [],
    duplicateCount: 0,
    coverVersion: 0,
    loading: false,
    thumbUrl: sampleImage,
    canPickFolder: false,
    copyAsk: null,
  };

  const handlers: RootHandlers = {
    ...inert,
    onView: (next) => {
      setView(next);
      setSelected([]);
      setPreviewId(null);
    },
    onOpen: setPreviewId,
    onClosePreview: () => setPreviewId(null),
    onPreviewStep: (step) => {
      const at = media.findIndex((m) => m.id === previewId);
      const next = at < 0 ? undefined : media[at + step];
      if (next) setPreviewId(next.id);
    },
    onToggleSelect: (id, range) =>
      setSelected((ids) => {
        if (!ids.includes(id)) return [...ids, id];
        return range ? ids : ids.filter((x) => x !== id);
      }),
    onClearSelect: () => setSelected([]),
    onOpenSettings: () => setSettingsOpen(true),
    onCloseSettings: () => setSettingsOpen(false),
    onOpenImport: () => setImportOpen(true),
    onCloseImport: closeImport,
    onImportPc: closeImport,
    onImportPhone: closeImport,
    onImportPath: closeImport,
    onThumb: setThumbPx,
    onOtherGroups: () => Promise.resolve([]),
    onFeedback: done,
  };

  return <MainScreen {...values} {...handlers} />;
}
