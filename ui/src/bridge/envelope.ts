// The reply envelope that both transports carry: {ok: true, value} for a
// reply, {ok: false, error} for a failure.  The desktop window may hand the
// envelope over as an object or as JSON text; the browser mode sends JSON text.

export type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

export const INVALID_REPLY = "invalid reply from the window layer";

function fromObject(raw: unknown): Envelope | null {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (o.ok === true) return { ok: true, value: "value" in o ? o.value : null };
  if (o.ok === false) return { ok: false, error: "error" in o ? o.error : null };
  return null;
}

// Decodes what a transport received.  Text that is not an envelope (an HTTP
// refusal's body, for instance) becomes a failure carrying that text.
export function decodeEnvelope(raw: unknown): Envelope {
  if (typeof raw === "string") {
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      const text = raw.trim();
      return { ok: false, error: text === "" ? INVALID_REPLY : text };
    }
    return fromObject(parsed) ?? { ok: false, error: INVALID_REPLY };
  }
  return fromObject(raw) ?? { ok: false, error: INVALID_REPLY };
}

// An HTTP answer: the envelope when the body holds one; otherwise a refusal
// (403, 404...) fails with the body's text, or with the status when the body
// is empty.
export function decodeHttpReply(status: number, body: string): Envelope {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = undefined;
  }
  const envelope = fromObject(parsed);
  if (envelope) return envelope;
  if (status >= 200 && status < 300) return { ok: false, error: INVALID_REPLY };
  const text = body.trim();
  return { ok: false, error: text === "" ? `HTTP ${status}` : text };
}

// Resolves with the reply or rejects with the error value unchanged.
export function settle(envelope: Envelope): Promise<unknown> {
  return envelope.ok ? Promise.resolve(envelope.value) : Promise.reject(envelope.error);
}
