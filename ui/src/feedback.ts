// The feedback request to the maker's web site, and how its failure is named
// for the form: "offline" (no connection), "http" (the site answered badly,
// cannot take the message, or none is set) or "refus" (the site refused it).
// The site (scheme and host) is a setting of the core: the page has none of
// its own, so a program without one sends nothing anywhere.
import type { FeedbackFailure } from "./screens/mainScreenProps";

const FEEDBACK_PATH = "/mirelda-feedback.php";

export interface FeedbackMessage {
  type: "bug" | "suggestion" | "question";
  text: string;
  version: string;
  windows: string;
  website: string;
  email: string;
}

export async function sendFeedback(
  message: FeedbackMessage,
  site: string,
  doFetch: typeof fetch = fetch,
): Promise<void> {
  const base = site.replace(/\/+$/, "");
  if (base === "") throw "http" satisfies FeedbackFailure;
  let response: Response;
  try {
    response = await doFetch(base + FEEDBACK_PATH, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(message),
    });
  } catch {
    throw await unreachable(base, doFetch);
  }
  if (!response.ok) throw "http" satisfies FeedbackFailure;
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if ((body as { ok?: unknown } | null)?.ok !== true) throw "refus" satisfies FeedbackFailure;
}

// The request could not be made: offline, or the site cannot be reached at
// all (any answer to a bare HEAD request means it can).
async function unreachable(base: string, doFetch: typeof fetch): Promise<FeedbackFailure> {
  if (typeof navigator !== "undefined" && navigator.onLine === false) return "offline";
  try {
    await doFetch(`${base}/`, { method: "HEAD", mode: "no-cors", cache: "no-store" });
    return "http";
  } catch {
    return "offline";
  }
}
