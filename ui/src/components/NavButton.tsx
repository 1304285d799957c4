// One entry of the sidebar: icon, label and count.
import type { ReactNode } from "react";

interface Props {
  active: boolean;
  icon: ReactNode;
  label: string;
  count: number;
  onClick: () => void;
}

export function NavButton({ active, icon, label, count, onClick }: Props) {
  return (
    <button
      type="button"
      className={active ? "nav-btn active" : "nav-btn"}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
    >
      {icon}
      <span className="nav-label">{label}</span>
      <span className="nav-count">{count}</span>
    </button>
  );
}
