// The task list of the last "task-progress", and the end of a task noticed
// (a task of the previous list missing from the new one): the view on
// screen may have changed with it.  A task that only moves on is no end.
import { useEffect, useState } from "react";
import * as cmd from "../bridge";
import type { TaskInfo } from "../bridge";
import { taskEnded } from "./rootRules";

export function useTasks(onTaskEnded: () => void): TaskInfo[] {
  const [tasks, setTasks] = useState<TaskInfo[]>([]);
  useEffect(() => {
    let lastIds: string[] = [];
    return cmd.endOnCleanup(
      cmd.onTaskProgress((list) => {
        setTasks(list);
        const ended = taskEnded(lastIds, list);
        lastIds = list.map((t) => t.id);
        if (ended) onTaskEnded();
      }),
    );
  }, [onTaskEnded]);
  return tasks;
}
