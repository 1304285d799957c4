// The view on screen: which view it is, the preview over it, the
// thumbnails its grid asks for, the task bar under it and the duplicates
// notice above it.
import * as cmd from "../../bridge";
import type { ViewRef } from "../../bridge";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

export interface ViewHandlers {
  onView(view: ViewRef): void;
  onOpen(id: number): void;
  onPreviewStep(step: 1 | -1): void;
  onClosePreview(): void;
  onVisible(ids: number[]): void;
  onTaskPause(taskId: string, pause: boolean): void;
  onTaskCancel(taskId: string): void;
  onClearDuplicates(): void;
}

export const viewHandlerNames = handlerNames<ViewHandlers>({
  onView: true,
  onOpen: true,
  onPreviewStep: true,
  onClosePreview: true,
  onVisible: true,
  onTaskPause: true,
  onTaskCancel: true,
  onClearDuplicates: true,
});

export function viewHandlers({
  dispatch,
  key,
  applyCall,
  switchView,
  closePreview,
  requestThumbs,
  showError,
}: RootContext): ViewHandlers {
  return {
    onView: switchView,
    onOpen: (id) => dispatch({ type: "preview", id }),
    onPreviewStep: (step) => dispatch({ type: "previewStep", step }),
    onClosePreview: closePreview,
    onVisible: requestThumbs,
    // The face analysis is paused, resumed and stopped through its mode.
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
}
