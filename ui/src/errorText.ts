// How a failed call is worded for the user.
import { texts } from "./texts";

function nonBlank(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

// The failure itself when it is a text, else an error object's message,
// else the generic sentence.
export function errorText(failure: unknown): string {
  const text = nonBlank(failure);
  if (text !== null) return text;
  if (failure instanceof Error || (failure !== null && typeof failure === "object" && "message" in failure)) {
    const message = nonBlank((failure as { message?: unknown }).message);
    if (message !== null) return message;
  }
  return texts.genericError;
}

// Texts of cancelled jobs ("Annulé.", "Sélection annulée."...) are not shown.
export function mentionsCancel(text: string): boolean {
  return text.toLowerCase().includes("annul");
}
