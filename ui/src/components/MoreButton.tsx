// The "⋯" button of a folder row or a person card: it opens or closes the
// row's menu, and its press does not reach the row.
import { texts } from "../texts";

interface Props {
  label: string;
  open: boolean;
  onMore: (button: HTMLElement) => void;
}

export function MoreButton({ label, open, onMore }: Props) {
  return (
    <button
      type="button"
      className="folder-more"
      aria-label={label}
      aria-expanded={open}
      onClick={(e) => {
        e.stopPropagation();
        onMore(e.currentTarget);
      }}
    >
      {texts.moreMark}
    </button>
  );
}
