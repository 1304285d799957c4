// Before trashing photos of a person's view that other persons share: trash
// them everywhere, or only take them out of this group.
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

export interface OtherGroups {
  ids: number[];
  names: string[];
}

interface Props {
  prompt: OtherGroups;
  onTrash: (ids: number[]) => void;
  onRemoveFromGroup: (ids: number[]) => void;
  onClose: () => void;
}

export function OtherGroupsPrompt({ prompt, onTrash, onRemoveFromGroup, onClose }: Props) {
  const n = prompt.ids.length;
  const then = (act: (ids: number[]) => void) => () => {
    act(prompt.ids);
    onClose();
  };
  return (
    <Sheet title={texts.otherGroupsTitle} onBackdrop={onClose}>
      <p className="lead">{texts.otherGroupsLead(n, prompt.names)}</p>
      <SheetFoot label={texts.cancel} onLeave={onClose}>
        <button type="button" className="ghost" onClick={then(onRemoveFromGroup)}>
          {texts.onlyFromGroup(n)}
        </button>
        <button type="button" className="primary" onClick={then(onTrash)}>
          {texts.toTrash}
        </button>
      </SheetFoot>
    </Sheet>
  );
}
