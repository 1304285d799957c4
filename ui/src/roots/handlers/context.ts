// What the handlers of every area share: the root's state, read through
// `current`, which every dispatch brings up to date at once, so that
// handlers made once always send the key of the view on screen; the calls
// whose answer is a Snapshot of that view; the view switch and the
// preview's follow-ups.  Made once per root.
import type { Dispatch } from "react";
import * as cmd from "../../bridge";
import type { Snapshot, ViewRef } from "../../bridge";
import type { RootAction, RootState } from "../rootState";

export interface RootDeps {
  current: () => RootState;
  dispatch: Dispatch<RootAction>;
  showToast: (text: string) => void;
  showError: (failure: unknown) => void;
  requestThumbs: (ids: readonly number[]) => void;
  clearThumbs: () => void;
  // Whether the computer's folder chooser can be shown; when not, a copy
  // waits for a typed folder.
  canPickFolder?: () => boolean;
}

export interface RootContext extends Required<RootDeps> {
  // `viewKeyOf` of the view on screen.
  key: () => string;
  // Applies the Snapshot the call answers, then runs `after` with it; a
  // failure goes to `onFailure` (`showError` unless told).
  applyCall: (call: Promise<Snapshot>, after?: (s: Snapshot) => void, onFailure?: (failure: unknown) => void) => void;
  // Asks for the view on screen again and applies it.
  reloadView: () => Promise<void>;
  switchView: (view: ViewRef) => void;
  closePreview: () => void;
  closePreviewIf: (shown: boolean) => void;
  // Whether the preview shows one of `ids`.
  previewAmong: (ids: readonly number[]) => boolean;
  // `end` runs when the root goes (a pending timer is cleared).
  atEnd: (end: () => void) => void;
  end: () => void;
}

export function makeRootContext({ canPickFolder = cmd.canPickFolder, ...deps }: RootDeps): RootContext {
  const { current, dispatch, showError } = deps;
  const key = () => cmd.viewKeyOf(current().screen.view);
  const fresh = (epoch: number) => epoch === current().viewEpoch;

  // A command answering a Snapshot of the view on screen: applied unless
  // the view changed while it was on its way.  Two such calls on their way
  // at once may answer in either order, and the Snapshot built first may
  // come last (the empty-folder prompt sends its setting and the deletion
  // together): once calls have overlapped, the view is asked for again
  // when the last one has answered.
  const calls = { pending: 0, overlapped: false };
  const applyCall = (call: Promise<Snapshot>, after?: (s: Snapshot) => void, onFailure = showError) => {
    const epoch = current().viewEpoch;
    calls.pending++;
    if (calls.pending > 1) calls.overlapped = true;
    call
      .then((snapshot) => {
        if (!fresh(epoch)) return;
        dispatch({ type: "snapshot", snapshot });
        after?.(snapshot);
      }, onFailure)
      .finally(() => {
        calls.pending--;
        if (calls.pending > 0 || !calls.overlapped) return;
        calls.overlapped = false;
        // This one is only a catch-up: its failure leaves the last answer shown.
        applyCall(cmd.snapshot(key()), undefined, () => undefined);
      });
  };

  const reloadView = (): Promise<void> => {
    const epoch = current().viewEpoch;
    return cmd.snapshot(key()).then((snapshot) => {
      if (fresh(epoch)) dispatch({ type: "snapshot", snapshot });
    });
  };

  const switchView = (view: ViewRef) => {
    dispatch({ type: "switchView", view });
    const epoch = current().viewEpoch;
    cmd
      .snapshot(cmd.viewKeyOf(view))
      .then(
        (snapshot) => fresh(epoch) && dispatch({ type: "snapshot", snapshot }),
        (failure) => fresh(epoch) && showError(failure),
      )
      .finally(() => fresh(epoch) && dispatch({ type: "viewLoaded" }));
  };

  const closePreview = () => dispatch({ type: "preview", id: null });
  const closePreviewIf = (shown: boolean) => {
    if (shown) closePreview();
  };
  const previewAmong = (ids: readonly number[]) => {
    const id = current().screen.previewId;
    return id !== null && ids.includes(id);
  };

  const ends: (() => void)[] = [];

  return {
    ...deps,
    canPickFolder,
    key,
    applyCall,
    reloadView,
    switchView,
    closePreview,
    closePreviewIf,
    previewAmong,
    atEnd: (end) => ends.push(end),
    end: () => ends.forEach((end) => end()),
  };
}
