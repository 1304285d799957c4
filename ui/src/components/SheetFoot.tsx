// The foot of a sheet: the text button that leaves it ("Annuler", "Fermer",
// "Plus tard"), then the sheet's own buttons.
import type { ReactNode } from "react";

interface Props {
  label: string;
  onLeave: () => void;
  // Nothing leaves the sheet while it sends.
  disabled?: boolean;
  // Buttons drawn before the leaving one (the import sheet's folder choice).
  before?: ReactNode;
  children?: ReactNode;
}

export function SheetFoot({ label, onLeave, disabled, before, children }: Props) {
  return (
    <div className="sheet-actions">
      {before}
      <button type="button" className="text-btn" disabled={disabled} onClick={onLeave}>
        {label}
      </button>
      {children}
    </div>
  );
}
