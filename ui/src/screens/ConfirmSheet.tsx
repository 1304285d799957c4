// The confirmation before something that cannot be undone: its title, its
// lead, "Annuler" and the confirming button.
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

export interface ConfirmRequest {
  title: string;
  body: string;
  label: string;
  // The confirming button reads as a danger (a loss that cannot be undone).
  danger?: boolean;
  run: () => void;
}

export function ConfirmSheet({ request, onClose }: { request: ConfirmRequest; onClose: () => void }) {
  return (
    <Sheet title={request.title} onBackdrop={onClose}>
      <p className="lead">{request.body}</p>
      <SheetFoot label={texts.cancel} onLeave={onClose}>
        <button
          type="button"
          className={request.danger ? "primary danger" : "primary"}
          onClick={() => {
            request.run();
            onClose();
          }}
        >
          {request.label}
        </button>
      </SheetFoot>
    </Sheet>
  );
}
