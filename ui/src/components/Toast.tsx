// The one line of news at the bottom of the window; the root clears it.
export function Toast({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div className="toast" role="status">
      {text}
    </div>
  );
}
