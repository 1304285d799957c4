import { describe, expect, it } from "vitest";
import { decodeEnvelope, decodeHttpReply, INVALID_REPLY, settle } from "./envelope";

describe("decodeEnvelope", () => {
  it.each([
    ["a reply object", { ok: true, value: { version: "0.3.0" } }, { ok: true, value: { version: "0.3.0" } }],
    ["a reply as JSON text", '{"ok":true,"value":[1,2]}', { ok: true, value: [1, 2] }],
    ["a null reply", '{"ok":true,"value":null}', { ok: true, value: null }],
    ["a reply without value", { ok: true }, { ok: true, value: null }],
    ["an error text", '{"ok":false,"error":"Dossier introuvable."}', { ok: false, error: "Dossier introuvable." }],
    ["an error object", { ok: false, error: "Command nope not found" }, { ok: false, error: "Command nope not found" }],
    ["an empty error", { ok: false, error: "" }, { ok: false, error: "" }],
    ["text that is not JSON", "Forbidden", { ok: false, error: "Forbidden" }],
    ["empty text", "  ", { ok: false, error: INVALID_REPLY }],
    ["JSON without ok", '{"value":1}', { ok: false, error: INVALID_REPLY }],
    ["ok that is not a boolean", { ok: "true", value: 1 }, { ok: false, error: INVALID_REPLY }],
    ["an array", [true, 1], { ok: false, error: INVALID_REPLY }],
    ["undefined", undefined, { ok: false, error: INVALID_REPLY }],
  ])("%s", (_name, raw, expected) => {
    expect(decodeEnvelope(raw)).toEqual(expected);
  });

  it("keeps accents and quotes of an error text", () => {
    expect(decodeEnvelope(JSON.stringify({ ok: false, error: 'Fichier introuvable : "été.jpg"' }))).toEqual({
      ok: false,
      error: 'Fichier introuvable : "été.jpg"',
    });
  });
});

describe("decodeHttpReply", () => {
  it.each([
    ["an envelope", 200, '{"ok":true,"value":3}', { ok: true, value: 3 }],
    ["an error envelope", 200, '{"ok":false,"error":"Vue inconnue."}', { ok: false, error: "Vue inconnue." }],
    [
      "an envelope on a refusal status",
      404,
      '{"ok":false,"error":"Command x not found"}',
      { ok: false, error: "Command x not found" },
    ],
    ["a refusal with a text", 403, "Forbidden\n", { ok: false, error: "Forbidden" }],
    ["a refusal without a body", 403, "", { ok: false, error: "HTTP 403" }],
    ["a success that is no envelope", 200, "<html></html>", { ok: false, error: INVALID_REPLY }],
  ])("%s", (_name, status, body, expected) => {
    expect(decodeHttpReply(status, body)).toEqual(expected);
  });
});

describe("settle", () => {
  it("resolves with the value and rejects with the error value unchanged", async () => {
    await expect(settle({ ok: true, value: "x" })).resolves.toBe("x");
    await expect(settle({ ok: false, error: "Annulé." })).rejects.toBe("Annulé.");
  });
});
