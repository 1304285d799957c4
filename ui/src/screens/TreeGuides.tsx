// The thin lines that join a folder row to its parent and its siblings.
import type { Guide } from "./treeRules";

export function TreeGuides({ guides }: { guides: Guide[] }) {
  return (
    <>
      {guides.map((g) => (
        <span
          key={`${g.kind}-${g.left}`}
          aria-hidden="true"
          className={g.kind === "own-last" ? "tree-guide tg-own tg-last" : `tree-guide tg-${g.kind}`}
          style={g.width === undefined ? { left: g.left } : { left: g.left, width: g.width }}
        />
      ))}
    </>
  );
}
