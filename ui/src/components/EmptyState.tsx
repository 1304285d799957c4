// What the stage shows for a view without media.
import type { ViewRef } from "../bridge";
import { emptyStateText, texts } from "../texts";

export function EmptyState({ view, loading }: { view: ViewRef; loading: boolean }) {
  if (loading) {
    return (
      <div className="empty">
        <h2>{texts.loading}</h2>
      </div>
    );
  }
  const { title, body } = emptyStateText(view);
  return (
    <div className="empty">
      <h2>{title}</h2>
      <p>{body}</p>
    </div>
  );
}
