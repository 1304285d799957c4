// A sheet over a dimmed backdrop: a dialog labelled by its heading.  A
// click on the backdrop calls `onBackdrop`; clicks inside the sheet stay in it.
import { useId, type ReactNode } from "react";

interface Props {
  title: string;
  onBackdrop: () => void;
  className?: string;
  children: ReactNode;
}

export function Sheet({ title, onBackdrop, className, children }: Props) {
  const heading = useId();
  return (
    <div className="overlay" onClick={onBackdrop}>
      <div
        className={className ? `sheet ${className}` : "sheet"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={heading}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id={heading}>{title}</h2>
        {children}
      </div>
    </div>
  );
}
