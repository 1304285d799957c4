import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { sendFeedback, type FeedbackMessage } from "./feedback";

const message: FeedbackMessage = {
  type: "bug",
  text: "La photo ne tourne pas.",
  version: "0.3.0",
  windows: "Debian 12",
  website: "",
  email: "lea@exemple.fr",
};

// A loopback stand-in for the maker's site: the answer is chosen by the
// message's text.
let server: Server;
let site = "";
const received: { method: string; url: string; type: string; body: string }[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      received.push({ method: req.method ?? "", url: req.url ?? "", type: req.headers["content-type"] ?? "", body });
      const text = body === "" ? "" : (JSON.parse(body) as FeedbackMessage).text;
      if (text === "erreur") {
        res.writeHead(500).end("no");
      } else {
        res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ ok: text !== "refus" }));
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  site = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe("the feedback request", () => {
  it("posts the message as JSON to the site's feedback path", async () => {
    received.length = 0;
    await expect(sendFeedback(message, `${site}/`)).resolves.toBeUndefined();
    expect(received).toEqual([
      { method: "POST", url: "/mirelda-feedback.php", type: "application/json", body: JSON.stringify(message) },
    ]);
  });

  it.each([
    ["refused", "refus", "refus"],
    ["a server error", "erreur", "http"],
  ])("fails for %s with %s", async (_what, text, code) => {
    await expect(sendFeedback({ ...message, text }, site)).rejects.toBe(code);
  });

  it("fails with offline when the site cannot be reached at all", async () => {
    // A port that nothing listens on.
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    await expect(sendFeedback(message, `http://127.0.0.1:${port}`)).rejects.toBe("offline");
  });

  it("sends nothing anywhere without a site set", async () => {
    const doFetch = vi.fn();
    await expect(sendFeedback(message, "", doFetch)).rejects.toBe("http");
    expect(doFetch).not.toHaveBeenCalled();
  });
});
