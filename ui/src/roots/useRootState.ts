// The root's state in a reducer, and `current`: the state as the last
// dispatch left it.  The root's handlers are made once and read the state
// when they run, often before React has drawn again (a command's follow-up
// sends the key of the view it has just changed), so every dispatch brings
// `current` up to date at once through the same pure reducer.
import { useCallback, useReducer, useRef } from "react";
import { initialRootState, rootReducer, type RootAction } from "./rootState";

export function useRootState() {
  const [state, reactDispatch] = useReducer(rootReducer, initialRootState);
  const latest = useRef(initialRootState);
  const dispatch = useCallback((action: RootAction) => {
    latest.current = rootReducer(latest.current, action);
    reactDispatch(action);
  }, []);
  const current = useCallback(() => latest.current, []);
  return { state, dispatch, current };
}
