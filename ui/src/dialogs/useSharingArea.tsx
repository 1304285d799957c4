// The main screen's share and export, feedback and news: which of their
// dialogs is open, and the dialogs themselves, in the slots the screen
// draws them in.
import { useState } from "react";
import type { RootValues } from "../screens/mainScreenProps";
import type { SharingHandlers } from "../roots/handlers/sharing";
import { CopyFolderSheet } from "./CopyFolderSheet";
import { FeedbackForm } from "./FeedbackForm";
import { NewsDialog } from "./NewsDialog";
import { ShareDialog } from "./ShareDialog";

type Props = Pick<RootValues, "version" | "copyAsk"> & SharingHandlers;

export function useSharingArea(p: Props) {
  const [shareIds, setShareIds] = useState<number[] | null>(null);
  // Kept from one opening of the share dialog to the next.
  const [shareToFolder, setShareToFolder] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [newsOpen, setNewsOpen] = useState(false);

  return {
    shareOpen: shareIds !== null,
    newsOpen,
    openShare: (ids: number[]) => setShareIds(ids),
    closeShare: () => setShareIds(null),
    openFeedback: () => setFeedbackOpen(true),
    openNews: () => setNewsOpen(true),
    closeNews: () => setNewsOpen(false),
    news: newsOpen && <NewsDialog version={p.version} onClose={() => setNewsOpen(false)} />,
    share: shareIds !== null && (
      <ShareDialog
        ids={shareIds}
        toFolder={shareToFolder}
        onToFolder={setShareToFolder}
        onShare={p.onShare}
        onClose={() => setShareIds(null)}
      />
    ),
    copyFolder: p.copyAsk !== null && <CopyFolderSheet compressed={p.copyAsk.compressed} onPath={p.onCopyPath} />,
    feedback: feedbackOpen && <FeedbackForm onFeedback={p.onFeedback} onClose={() => setFeedbackOpen(false)} />,
  };
}
