// The browser mode end to end: `mirelda --serve` on a library of its own,
// the built interface in Chromium, commands and events through the loopback
// server, and what the server refuses.
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { writeSamples } from "./support/media";
import { serveUnavailable } from "./support/paths";
import { makeSandbox, startProgram, type Running, type Sandbox } from "./support/program";
import { rawRequest } from "./support/session";

const unavailable = serveUnavailable();
if (unavailable) console.warn(`e2e: browser-mode tests skipped: ${unavailable}`);

describe.skipIf(unavailable !== null)("mirelda --serve", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;
  let base: URL;
  let cookie = "";
  let thumb: string;
  const thumbBytes = "not really a jpeg, but a file of the library";
  const pageErrors: string[] = [];

  beforeAll(async () => {
    sandbox = makeSandbox();
    // A file of the library's data folder, a link that leads outside, and a
    // file outside the library.
    const thumbs = join(sandbox.library, ".mirelda", "thumbs");
    mkdirSync(thumbs, { recursive: true });
    thumb = join(thumbs, "7.jpg");
    writeFileSync(thumb, thumbBytes);
    writeFileSync(join(sandbox.root, "secret.txt"), "outside the library");
    symlinkSync(join(sandbox.root, "secret.txt"), join(thumbs, "8.jpg"));

    program = startProgram(["--serve"], sandbox.env);
    const [, url] = await program.waitForLine(/^MIRELDA_URL=(\S+)$/, 30_000);
    base = new URL(url);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("console", (m) => m.type() === "error" && pageErrors.push(m.text()));
    page.on("pageerror", (e) => pageErrors.push(e.message));
    await page.goto(base.href);
    const cookies = await browser.context.cookies(base.origin);
    cookie = cookies.map((c) => `${c.name}=${c.value}`).join("; ");
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  it("prints its address once, on the loopback interface, with a token", () => {
    expect(base.hostname).toBe("127.0.0.1");
    expect(base.searchParams.get("token")).toMatch(/^[0-9A-Za-z_-]{22,}$/);
    expect(program.output().match(/^MIRELDA_URL=/gm)).toHaveLength(1);
  });

  it("trades the token for an HttpOnly SameSite=Strict cookie", async () => {
    const cookies = await browser.context.cookies(base.origin);
    expect(cookies).toHaveLength(1);
    expect(cookies[0].httpOnly).toBe(true);
    expect(cookies[0].sameSite).toBe("Strict");
  });

  it("shows the empty library, which it got from bootstrap", async () => {
    await page.locator(".count-line").filter({ hasText: "Aucun élément" }).waitFor({ timeout: 30_000 });
    await expect(page.locator("h1").textContent()).resolves.toBe("Bibliothèque");
    await expect(page.locator(".empty h2").textContent()).resolves.toBe("Aucune photo pour l'instant");
    await expect(page.title()).resolves.toBe("Mirelda");
    // The style sheet applied (the page's own rule), and nothing was refused.
    await expect(page.evaluate(() => getComputedStyle(document.body).margin)).resolves.toBe("0px");
    expect(pageErrors).toEqual([]);
  });

  it("reloads its view when a task of the core ends (the task-progress event reached it)", async () => {
    // A photo put into the inbox behind the program's back: the repair scan
    // adopts it under its task, and the task's end makes the page ask for
    // the view again.  The page's event stream may still be connecting, so
    // ask again until it shows.
    writeSamples(join(sandbox.library, "À trier"), [{ name: "ajout.jpg", date: "2026-01-05T10:00:00", kind: "photo" }]);
    const line = page.locator(".count-line");
    for (let attempt = 0; attempt < 30 && (await line.textContent()) !== "1 élément"; attempt++) {
      const reply = await page.evaluate(async () => {
        const r = await fetch("/__mirelda/ipc/repair_library", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: "{}",
        });
        return r.text();
      });
      expect(JSON.parse(reply)).toEqual({ ok: true, value: null });
      await line.filter({ hasText: "1 élément" }).waitFor({ timeout: 1_000 }).catch(() => undefined);
    }
    await expect(line.textContent()).resolves.toBe("1 élément");
    await expect(page.getByRole("button", { name: "ajout.jpg", exact: true }).count()).resolves.toBe(1);
  });

  it("answers an unknown command with the window layer's text", async () => {
    const reply = await page.evaluate(async () => {
      const r = await fetch("/__mirelda/ipc/no_such_command", { method: "POST", body: "{}" });
      return r.text();
    });
    expect(JSON.parse(reply)).toEqual({ ok: false, error: "Command no_such_command not found" });
  });

  it("serves a file of the library to the page, and nothing outside it", async () => {
    const fetchAsset = (path: string) =>
      page.evaluate(async (p) => {
        const r = await fetch(`/__mirelda/asset/${encodeURIComponent(p)}`);
        return { status: r.status, body: await r.text() };
      }, path);
    await expect(fetchAsset(thumb)).resolves.toEqual({ status: 200, body: thumbBytes });
    const refused = [
      join(sandbox.root, "secret.txt"), // outside the library
      join(sandbox.library, ".mirelda", "thumbs", "8.jpg"), // a link that leads outside
      "/etc/passwd",
      join(sandbox.library, ".mirelda"), // a folder
      join(sandbox.library, ".mirelda", "catalog.sqlite"), // the program's own files
      `${sandbox.library}/../secret.txt`,
    ];
    for (const outside of refused) {
      const answer = await fetchAsset(outside);
      expect(answer.status, outside).toBeGreaterThanOrEqual(400);
      expect(answer.body).not.toContain("outside the library");
    }
  });

  it("tells whoever opens a wrong address, in French, which address to open", async () => {
    for (const wrong of [new URL("/?token=0000", base), new URL("/", base)]) {
      const answer = await rawRequest(wrong, "GET", {});
      expect(answer.status, wrong.href).toBe(403);
      expect(answer.headers["content-type"]).toBe("text/html; charset=utf-8");
      expect(answer.body).toContain("Ouvrez l'adresse que Mirelda a affichée à son démarrage");
      expect(answer.body).not.toContain(base.searchParams.get("token") ?? "no token");
    }
  });

  it("refuses requests without the cookie, and from a foreign Host or Origin", async () => {
    const ipc = new URL("/__mirelda/ipc/task_control", base);
    const json = { "Content-Type": "application/json" };
    const args = JSON.stringify({ id: "e2e", action: "cancel" });
    const asset = new URL(`/__mirelda/asset/${encodeURIComponent(thumb)}`, base);
    const cases: [string, URL, string, Record<string, string>, number][] = [
      ["a command without the cookie", ipc, "POST", json, 403],
      ["a file without the cookie", asset, "GET", {}, 403],
      ["the event stream without the cookie", new URL("/__mirelda/events", base), "GET", {}, 403],
      ["a command with the cookie", ipc, "POST", { ...json, Cookie: cookie, Origin: base.origin }, 200],
      ["a command from a foreign Origin", ipc, "POST", { ...json, Cookie: cookie, Origin: "http://evil.example" }, 403],
      ["a command for a foreign Host", ipc, "POST", { ...json, Cookie: cookie, Host: `evil.example:${base.port}` }, 403],
      ["a file for a foreign Host", asset, "GET", { Cookie: cookie, Host: "localhost.evil.example" }, 403],
    ];
    for (const [name, url, method, headers, status] of cases) {
      const answer = await rawRequest(url, method, headers, method === "POST" ? args : "");
      expect(answer.status, name).toBe(status);
      if (status === 403) expect(answer.body, name).not.toContain(thumbBytes);
    }
  });
});
