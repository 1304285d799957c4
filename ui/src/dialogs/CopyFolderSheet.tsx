// Where no folder chooser exists (a browser), the folder a copy goes into
// is typed here; "Annuler" and the backdrop give the copy up.
import { PathForm } from "../components/PathForm";
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

interface Props {
  compressed: boolean;
  onPath: (path: string | null) => void;
}

export function CopyFolderSheet({ compressed, onPath }: Props) {
  return (
    <Sheet title={compressed ? texts.pickCopyCompressed : texts.pickCopy} onBackdrop={() => onPath(null)}>
      <PathForm label={texts.copyPathLabel} submit={texts.copyNow} onPath={onPath} />
      <SheetFoot label={texts.cancel} onLeave={() => onPath(null)} />
    </Sheet>
  );
}
