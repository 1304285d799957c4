// The feedback form: the kind of message, the message, an optional reply
// address and a hidden field that only robots fill.  Nothing is sent until
// the person presses "Envoyer"; a failure keeps what they wrote.
import { useState, type FormEvent } from "react";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

export type FeedbackType = "bug" | "suggestion" | "question";

const MAX_TEXT = 2000;
const MAX_EMAIL = 200;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The error line a failed send shows: the root fails with "offline" when
// the computer has no connection, with another code for any other failure.
export function feedbackFailureText(failure: unknown): string {
  const code = failure instanceof Error ? failure.message : failure;
  return code === "offline" ? texts.feedbackOffline : texts.feedbackUnavailable;
}

interface Props {
  onFeedback: (type: FeedbackType, text: string, website: string, email: string) => Promise<void>;
  onClose: () => void;
}

const types: [FeedbackType, string][] = [
  ["bug", texts.feedbackBug],
  ["suggestion", texts.feedbackSuggestion],
  ["question", texts.feedbackQuestion],
];

export function FeedbackForm({ onFeedback, onClose }: Props) {
  const [feedbackType, setFeedbackType] = useState<FeedbackType>("suggestion");
  const [feedbackText, setFeedbackText] = useState("");
  const [feedbackEmail, setFeedbackEmail] = useState("");
  const [feedbackTrap, setFeedbackTrap] = useState("");
  const [feedbackSending, setFeedbackSending] = useState(false);
  const [feedbackError, setFeedbackError] = useState<string | null>(null);

  const close = () => {
    if (!feedbackSending) onClose();
  };
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (feedbackSending) return;
    const text = feedbackText.trim();
    if (text === "") return setFeedbackError(texts.feedbackEmpty);
    const email = feedbackEmail.trim();
    if (email !== "" && !EMAIL.test(email)) return setFeedbackError(texts.feedbackBadEmail);
    setFeedbackSending(true);
    setFeedbackError(null);
    try {
      await onFeedback(feedbackType, text.slice(0, MAX_TEXT), feedbackTrap, email);
      setFeedbackText("");
      setFeedbackEmail("");
      setFeedbackSending(false);
      onClose();
    } catch (failure) {
      setFeedbackError(feedbackFailureText(failure));
      setFeedbackSending(false);
    }
  };

  return (
    <div className="overlay" onClick={close}>
      <form
        className="sheet feedback"
        aria-labelledby="feedback-title"
        onClick={(e) => e.stopPropagation()}
        onSubmit={submit}
        noValidate
      >
        <h2 id="feedback-title">{texts.feedback}</h2>
        <p className="lead">{texts.feedbackLead}</p>
        <div className="field">
          <span id="feedback-type">{texts.feedbackType}</span>
          <div className="segmented" role="radiogroup" aria-labelledby="feedback-type">
            {types.map(([type, label]) => (
              <button
                key={type}
                type="button"
                role="radio"
                aria-checked={feedbackType === type}
                className={feedbackType === type ? "on" : undefined}
                onClick={() => setFeedbackType(type)}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
        <label className="field" htmlFor="feedback-text">
          {texts.feedbackMessage}
        </label>
        <textarea
          id="feedback-text"
          className="soft-input"
          rows={6}
          maxLength={MAX_TEXT}
          placeholder={texts.feedbackPlaceholder}
          value={feedbackText}
          onChange={(e) => setFeedbackText(e.target.value)}
        />
        <label className="field" htmlFor="feedback-email">
          {texts.feedbackEmail}
        </label>
        <input
          id="feedback-email"
          className="soft-input"
          type="email"
          autoComplete="email"
          maxLength={MAX_EMAIL}
          placeholder={texts.feedbackEmailPlaceholder}
          value={feedbackEmail}
          onChange={(e) => setFeedbackEmail(e.target.value)}
        />
        <input
          className="trap"
          name="website"
          tabIndex={-1}
          autoComplete="off"
          aria-hidden="true"
          value={feedbackTrap}
          onChange={(e) => setFeedbackTrap(e.target.value)}
        />
        {feedbackError !== null && (
          <p className="feedback-error" role="alert">
            {feedbackError}
          </p>
        )}
        <SheetFoot label={texts.cancel} onLeave={close} disabled={feedbackSending}>
          <button type="submit" className="primary" disabled={feedbackSending}>
            {feedbackSending ? texts.sending : texts.send}
          </button>
        </SheetFoot>
      </form>
    </div>
  );
}
