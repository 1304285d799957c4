// The strip at the bottom of the main column that follows the core's long
// jobs: the first task with its progress, files and time left, its pause and
// cancel buttons, and on demand the other tasks.  It keeps no task state but
// the moment each task was first seen.
import { useState } from "react";
import type { TaskInfo } from "../bridge";
import { fileProgressText, texts } from "../texts";
import { followStarts, taskRatio, timeLeftText } from "./taskTime";

interface Props {
  tasks: TaskInfo[];
  onPause: (id: string, pause: boolean) => void;
  onCancel: (id: string) => void;
  // Drawn above the backdrop of a sheet that cannot be closed (the import
  // sheet while an import runs), or that starts a job while it stays open
  // (the settings' repair), so that the job is seen and can still be
  // paused or cancelled.
  raised?: boolean;
}

function TaskButtons({ task, onPause, onCancel }: { task: TaskInfo } & Pick<Props, "onPause" | "onCancel">) {
  return (
    <>
      <button type="button" className="text-btn" onClick={() => onPause(task.id, !task.paused)}>
        {task.paused ? texts.resume : texts.pause}
      </button>
      <button type="button" className="text-btn" onClick={() => onCancel(task.id)}>
        {texts.cancel}
      </button>
    </>
  );
}

export function TaskBar({ tasks, onPause, onCancel, raised = false }: Props) {
  const [queueOpen, setQueueOpen] = useState(false);
  // The first sightings follow each new list, during the render that shows it.
  const [seen, setSeen] = useState(() => ({ tasks, starts: followStarts(new Map(), tasks, Date.now()) }));
  let starts = seen.starts;
  if (seen.tasks !== tasks) {
    starts = followStarts(seen.starts, tasks, Date.now());
    setSeen({ tasks, starts });
  }

  if (tasks.length === 0) return null;
  const first = tasks[0];
  let meta = first.total > 0 ? fileProgressText(first.done, first.total) : texts.taskUnknown;
  if (first.paused) {
    meta += texts.taskPaused;
  } else {
    const left = timeLeftText(first, starts.get(first.id) ?? Date.now(), Date.now());
    if (left !== null) meta += texts.taskSeparator + left;
  }

  return (
    <div className={raised ? "taskbar raised" : "taskbar"} data-testid="taskbar">
      <button
        type="button"
        className="taskbar-label"
        aria-expanded={queueOpen && tasks.length > 1}
        onClick={() => setQueueOpen(!queueOpen)}
      >
        {first.label}
        {tasks.length > 1 && texts.taskCount(tasks.length)}
      </button>
      <div className="taskbar-track">
        <div className="taskbar-fill" style={{ width: `${taskRatio(first) * 100}%` }} />
      </div>
      <span className="taskbar-meta">{meta}</span>
      <TaskButtons task={first} onPause={onPause} onCancel={onCancel} />
      {queueOpen && tasks.length > 1 && (
        <div className="taskbar-queue">
          {tasks.slice(1).map((t) => (
            <div key={t.id} className="taskbar-row">
              <span className="taskbar-row-label">{t.label}</span>
              {t.total > 0 && <span className="taskbar-meta">{fileProgressText(t.done, t.total)}</span>}
              <TaskButtons task={t} onPause={onPause} onCancel={onCancel} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
