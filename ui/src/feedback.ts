// The feedback request to the maker's web site, and how its failure is named
// for the form: "offline" (no connection), "http" (the site answered badly
// or cannot take the message) or "refus" (the site refused it).
import type { FeedbackFailure } from "./screens/mainScreenProps";

export const MAKER_SITE = "https://www.brokvale.com";
const FEEDBACK_PATH = "/mirelda-feedback.php";

export interface FeedbackMessage {
  type: "bug" | "suggestion" | "question";
  text: string;
  version: string;
  windows: string;
  website: string;
  email: string;
}

export async function sendFeedback(message: FeedbackMessage, doFetch: typeof fetch = fetch): Promise<void> {
  let response: Response;
  try {
    response = await doFetch(MAKER_SITE + FEEDBACK_PATH, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(message),
    });
  } catch {
    throw await unreachable(doFetch);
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
async function unreachable(doFetch: typeof fetch): Promise<FeedbackFailure> {
  if (typeof navigator !== "undefined" && navigator.onLine === false) return "offline";
  try {
    await doFetch(`${MAKER_SITE}/`, { method: "HEAD", mode: "no-cors", cache: "no-store" });
    return "http";
  } catch {
    return "offline";
  }
}
