// The root of the normal interface.  For now it asks for the start-up record,
// subscribes to the core's five events for the life of the page and hands
// what it got to the start screen; the real screens come later.
import { useEffect, useState } from "react";
import {
  bootstrap,
  onDuplicatesFound,
  onFacesProgress,
  onImportProgress,
  onTaskProgress,
  onThumbReady,
  type Bootstrap,
  type TaskInfo,
  type Unlisten,
} from "../bridge";
import { errorText } from "../errorText";
import { StartScreen } from "../screens/StartScreen";

export type StartState =
  | { state: "loading" }
  | { state: "ready"; record: Bootstrap }
  | { state: "error"; text: string };

export function AppRoot() {
  const [start, setStart] = useState<StartState>({ state: "loading" });
  const [tasks, setTasks] = useState<TaskInfo[]>([]);
  const [eventCounts, setEventCounts] = useState<Record<string, number>>({});

  useEffect(() => {
    let gone = false;
    bootstrap().then(
      (record) => !gone && setStart({ state: "ready", record }),
      (failure) => !gone && setStart({ state: "error", text: errorText(failure) }),
    );

    const seen = (name: string) => setEventCounts((c) => ({ ...c, [name]: (c[name] ?? 0) + 1 }));
    const subscriptions: Promise<Unlisten>[] = [
      onTaskProgress((list) => {
        setTasks(list);
        seen("task-progress");
      }),
      onImportProgress(() => seen("import-progress")),
      onThumbReady(() => seen("thumb-ready")),
      onDuplicatesFound(() => seen("duplicates-found")),
      onFacesProgress(() => seen("faces-progress")),
    ];
    // A refused subscription is ignored: the page works without that event.
    subscriptions.forEach((s) => s.catch(() => undefined));

    return () => {
      gone = true;
      for (const s of subscriptions) s.then((unlisten) => unlisten()).catch(() => undefined);
    };
  }, []);

  return <StartScreen start={start} tasks={tasks} eventCounts={eventCounts} />;
}
