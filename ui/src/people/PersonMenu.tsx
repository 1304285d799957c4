// The menu of a person card, placed like a folder's; it closes on Escape
// by itself.
import { FloatingMenu } from "../components/FloatingMenu";
import type { OpenMenu } from "../components/placeMenu";
import { texts } from "../texts";

interface Props {
  menu: OpenMenu;
  onPlace: (menu: OpenMenu) => void;
  onRename: () => void;
  onMerge: () => void;
  onHide: () => void;
  onDelete: () => void;
  onClose: () => void;
}

export function PersonMenu({ menu, onPlace, onRename, onMerge, onHide, onDelete, onClose }: Props) {
  return (
    <FloatingMenu
      menu={menu}
      className="person-menu"
      closeOnEscape
      onPlace={onPlace}
      onClose={onClose}
      items={[
        { label: texts.rename, act: onRename },
        { label: texts.mergeWith, act: onMerge },
        { label: texts.hide, act: onHide },
        { label: texts.deleteGroup, act: onDelete },
      ]}
    />
  );
}
