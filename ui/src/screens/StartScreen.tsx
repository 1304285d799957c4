// The first page: the version and the library path from the start-up record,
// or the reason it could not be had, and what the core has reported since.
import type { TaskInfo } from "../bridge";
import type { StartState } from "../roots/AppRoot";
import { texts } from "../texts";

interface Props {
  start: StartState;
  tasks: TaskInfo[];
  eventCounts: Record<string, number>;
}

export function StartScreen({ start, tasks, eventCounts }: Props) {
  const events = Object.entries(eventCounts);
  return (
    <main className="start" data-state={start.state}>
      <h1>{texts.appName}</h1>
      {start.state === "loading" && <p className="start-status">{texts.loading}</p>}
      {start.state === "error" && (
        <p className="start-status start-error" role="alert" data-testid="start-error">
          {start.text}
        </p>
      )}
      {start.state === "ready" && (
        <dl className="start-facts">
          <dt>{texts.versionLabel}</dt>
          <dd data-testid="version">{start.record.version}</dd>
          <dt>{texts.libraryLabel}</dt>
          <dd data-testid="library-path">{start.record.libraryPath}</dd>
        </dl>
      )}
      <section className="start-section">
        <h2>{texts.tasksTitle}</h2>
        <ul data-testid="tasks">
          {tasks.map((t) => (
            <li key={t.id}>{t.label}</li>
          ))}
        </ul>
      </section>
      <section className="start-section">
        <h2>{texts.eventsTitle}</h2>
        {events.length === 0 ? (
          <p>{texts.noEvents}</p>
        ) : (
          <ul data-testid="events">
            {events.map(([name, count]) => (
              <li key={name} data-event={name} data-count={count}>
                {name} × {count}
              </li>
            ))}
          </ul>
        )}
      </section>
    </main>
  );
}
