// The small menu of a folder row: a new sub-folder, rename, delete.
import { FloatingMenu } from "../components/FloatingMenu";
import type { OpenMenu } from "../components/placeMenu";
import { texts } from "../texts";

interface Props {
  menu: OpenMenu;
  onPlace: (menu: OpenMenu) => void;
  onNewSub: () => void;
  onRename: () => void;
  onDelete: () => void;
  onClose: () => void;
}

export function FolderMenu({ menu, onPlace, onNewSub, onRename, onDelete, onClose }: Props) {
  return (
    <FloatingMenu
      menu={menu}
      onPlace={onPlace}
      onClose={onClose}
      items={[
        { label: texts.newSubFolder, act: onNewSub },
        { label: texts.rename, act: onRename },
        { label: texts.deleteLabel, act: onDelete },
      ]}
    />
  );
}
