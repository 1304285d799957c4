// The root's shared context over the real reducer and a fake core, with the
// toasts and failures it shows: what an area's handlers are made with in
// their tests.
import { makeRootContext } from "../roots/handlers/context";
import { initialRootState, rootReducer, type RootAction, type RootState } from "../roots/rootState";
import { fakeCore, snapshotOf } from "./screenProps";

export function rootDouble(
  answers: Record<string, unknown> = {},
  changes: Partial<RootState["screen"]> = {},
  canPick = true,
) {
  const core = fakeCore({ snapshot: snapshotOf(), ...answers });
  let state: RootState = { ...initialRootState, screen: { ...initialRootState.screen, ...changes } };
  const toasts: string[] = [];
  const failures: unknown[] = [];
  const ctx = makeRootContext({
    current: () => state,
    dispatch: (action: RootAction) => {
      state = rootReducer(state, action);
    },
    showToast: (text) => toasts.push(text),
    showError: (failure) => failures.push(failure),
    requestThumbs: () => undefined,
    clearThumbs: () => undefined,
    canPickFolder: () => canPick,
  });
  return { core, ctx, toasts, failures, state: () => state };
}

// Lets the answers already given by the fake core be handled.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
