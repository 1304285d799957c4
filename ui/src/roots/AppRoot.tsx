// The one component that holds state and talks to the core: it asks for the
// start-up record, subscribes to the core's five events for the life of the
// page, keeps the lists of the view on screen (always replaced by the
// Snapshot a command answers, never edited here) and hands everything, with
// one handler per user request, to the main screen.
import { useEffect, useMemo } from "react";
import * as cmd from "../bridge";
import { MainScreen } from "../screens/MainScreen";
import { makeRoot } from "./rootHandlers";
import { usePreview } from "./usePreview";
import { useRootState } from "./useRootState";
import { useTasks } from "./useTasks";
import { useThumbUrls } from "./useThumbUrls";
import { useToast } from "./useToast";

export function AppRoot() {
  const { state, dispatch, current } = useRootState();
  const { toast, showToast, showError } = useToast();
  const { thumbUrl, requestThumbs, clearThumbs } = useThumbUrls();
  const root = useMemo(
    () => makeRoot({ current, dispatch, showToast, showError, requestThumbs, clearThumbs }),
    [current, dispatch, showToast, showError, requestThumbs, clearThumbs],
  );
  const tasks = useTasks(root.taskEnded);
  const { screen } = state;
  const preview = usePreview(screen.previewId, screen.media, screen.view, root.previewFailed);
  const canPickFolder = useMemo(() => cmd.canPickFolder(), []);

  useEffect(() => {
    let gone = false;
    const stop = root.listen();
    root.start(() => gone);
    return () => {
      gone = true;
      stop();
      root.dispose();
    };
  }, [root]);

  return (
    <MainScreen
      {...screen}
      preview={preview}
      toast={toast}
      tasks={tasks}
      thumbUrl={thumbUrl}
      canPickFolder={canPickFolder}
      {...root.handlers}
    />
  );
}
