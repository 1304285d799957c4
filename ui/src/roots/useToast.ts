// The toast: one text at a time (a new one replaces the old one), cleared
// 5 seconds after it was last set; and failures shown through it, except
// those the user caused by cancelling.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, mentionsCancel } from "../errorText";

const TOAST_MS = 5000;

export function useToast() {
  const [toast, setToast] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showToast = useCallback((text: string) => {
    setToast(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setToast(null);
    }, TOAST_MS);
  }, []);

  const showError = useCallback(
    (failure: unknown) => {
      const text = errorText(failure);
      if (!mentionsCancel(text)) showToast(text);
    },
    [showToast],
  );

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  return { toast, showToast, showError };
}
