// Share and export: the share sheet, the copy into a folder it falls back
// to, and the feedback form, which sends a message to the maker's site.
import * as cmd from "../../bridge";
import { sendFeedback } from "../../feedback";
import { texts } from "../../texts";
import type { RootContext } from "./context";
import { handlerNames } from "./names";

export interface SharingHandlers {
  onShare(ids: number[], compressed: boolean, toFolder: boolean): void;
  // The folder typed for the copy that waits for one, or none when it is given up.
  onCopyPath(path: string | null): void;
  // Fails with a FeedbackFailure for the form to word.
  onFeedback(type: "bug" | "suggestion" | "question", text: string, website: string, email: string): Promise<void>;
}

export const sharingHandlerNames = handlerNames<SharingHandlers>({
  onShare: true,
  onCopyPath: true,
  onFeedback: true,
});

// `feedbackSite` is where the feedback form is sent: the core's setting,
// none until the start-up record names one.
export function sharingHandlers(
  { current, dispatch, showToast, showError, canPickFolder }: RootContext,
  feedbackSite: () => string,
): SharingHandlers {
  const copyInto = (ids: number[], compressed: boolean, folder: string) =>
    cmd.exportMedia(ids, compressed, folder).then((n) => showToast(texts.filesCopied(n)), showError);

  const copyToFolder = (ids: number[], compressed: boolean) => {
    if (!canPickFolder()) {
      dispatch({ type: "copyAsk", ask: { ids, compressed } });
      return;
    }
    cmd
      .pickFolder(compressed ? texts.pickCopyCompressed : texts.pickCopy)
      .then((folder) => (folder === null ? undefined : copyInto(ids, compressed, folder)))
      .catch(showError);
  };

  return {
    onShare: (ids, compressed, toFolder) => {
      if (toFolder) {
        copyToFolder(ids, compressed);
        return;
      }
      cmd.shareMedia(ids, compressed).catch((failure: unknown) => {
        console.warn(texts.shareUnavailableWarning, failure);
        showToast(texts.shareFallback);
        copyToFolder(ids, compressed);
      });
    },
    onCopyPath: (path) => {
      const ask = current().screen.copyAsk;
      dispatch({ type: "copyAsk", ask: null });
      if (ask && path !== null) void copyInto(ask.ids, ask.compressed, path);
    },
    onFeedback: async (type, text, website, email) => {
      const windows = await cmd.systemLabel().then(
        (label) => (typeof label === "string" ? label : ""),
        () => "",
      );
      await sendFeedback({ type, text, version: current().screen.version, windows, website, email }, feedbackSite());
      showToast(texts.feedbackSent);
    },
  };
}
