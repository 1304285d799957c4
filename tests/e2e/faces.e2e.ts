// The face analysis of the real program in browser mode: the labelled
// photos of the corpus (two of each person) imported with the faces mode
// "on", analysed by the face thread and its workers with the embedded
// models, grouped into persons; the Snapshot's people list then holds one
// person per person of the set, each with its two photos and its cover on
// disk.
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, type Browser } from "./support/browser";
import { callCommand, openLibrary, type Person } from "./support/page";
import { repoRoot, serveUnavailable } from "./support/paths";
import { makeSandbox, type Running, type Sandbox } from "./support/program";

const identities = join(
  repoRoot,
  "..",
  "shared",
  "corpus",
  "faces",
  "identities",
);
const unavailable =
  serveUnavailable() ??
  (existsSync(identities) ? null : `the corpus is absent (${identities})`);
if (unavailable)
  console.warn(`e2e: face analysis tests skipped: ${unavailable}`);

interface Snapshot {
  media: { id: number; name: string }[];
  people: Person[];
  facesMode: string;
  facesRunning: boolean;
  facesDone: number;
  facesTotal: number;
}
interface FacesProgress {
  done: number;
  running: boolean;
  total: number;
}

async function snapshot(page: Page, view: string): Promise<Snapshot> {
  const reply = await callCommand(page, "snapshot", { view });
  if (!reply.ok) throw new Error(`snapshot ${view}: ${reply.error}`);
  return reply.value as Snapshot;
}

// The person a labelled photo shows: the part of its name before "_".
const personOf = (name: string) => name.slice(0, name.indexOf("_"));

describe.skipIf(unavailable !== null)("face analysis in browser mode", () => {
  let sandbox: Sandbox;
  let program: Running;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    sandbox = makeSandbox();
    browser = await launchBrowser();
    ({ program, page } = await openLibrary(browser, sandbox));
    // Every faces-progress the page is sent, kept for the test.
    await page.evaluate(() => {
      const seen: unknown[] = [];
      (window as unknown as { facesProgress: unknown[] }).facesProgress = seen;
      const source = new EventSource("/__mirelda/events");
      source.onmessage = (m) => {
        const message = JSON.parse(m.data) as {
          event: string;
          payload: unknown;
        };
        if (message.event === "faces-progress") seen.push(message.payload);
      };
    });
  });

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    sandbox?.remove();
  });

  it("finds one person per person of an imported set, each with its photos and a cover", async () => {
    // The analysis the start began on the empty library ends by itself first.
    await expect
      .poll(async () => (await snapshot(page, "library")).facesRunning, {
        timeout: 30_000,
      })
      .toBe(false);
    expect((await snapshot(page, "library")).facesMode).toBe("on");

    const reply = await callCommand(page, "import_folder", {
      path: identities,
    });
    expect(reply.ok, reply.error).toBe(true);
    const summary = reply.value as {
      imported: number;
      duplicates: number;
      examined: number;
    };
    expect(summary.examined).toBe(64);
    // The portraits share their framing and plain background: the import
    // keeps only those that are not visually alike (its duplicate rule).
    expect(summary.imported + summary.duplicates).toBe(64);

    const finished = await page.waitForFunction(
      () =>
        (
          window as unknown as { facesProgress: FacesProgress[] }
        ).facesProgress.find((p) => !p.running && p.total > 0) ?? null,
      undefined,
      { timeout: 280_000, polling: 500 },
    );
    const last = (await finished.jsonValue()) as FacesProgress;
    expect(last).toEqual({
      done: summary.imported,
      running: false,
      total: summary.imported,
    });

    // The people of the set whose two photos the library holds.
    const library = await snapshot(page, "library");
    expect(library.facesRunning).toBe(false);
    expect(library.media).toHaveLength(summary.imported);
    const photosOf = new Map<string, string[]>();
    for (const m of library.media)
      photosOf.set(personOf(m.name), [
        ...(photosOf.get(personOf(m.name)) ?? []),
        m.name,
      ]);
    const whole = [...photosOf]
      .filter(([, names]) => names.length === 2)
      .map(([label]) => label)
      .sort();
    console.log(
      `faces e2e: ${summary.imported} photos imported, ${whole.length} people with both photos: ${whole.join(" ")}`,
    );
    expect(whole.length).toBeGreaterThan(0);

    const persons = library.people.filter((p) => p.id !== 0);
    const shown: string[] = [];
    for (const person of persons) {
      expect(person.cover, person.name).not.toBeNull();
      expect(existsSync(person.cover as string), person.cover as string).toBe(
        true,
      );
      // A person holds both photos of one person of the set, and nothing else.
      const names = (await snapshot(page, `person:${person.id}`)).media
        .map((m) => m.name)
        .sort();
      expect(person.count, `${person.name}: ${names.join(", ")}`).toBe(2);
      expect(
        new Set(names.map(personOf)).size,
        `${person.name}: ${names.join(", ")}`,
      ).toBe(1);
      shown.push(personOf(names[0]));
    }
    expect(shown.sort()).toEqual(whole);
  }, 300_000);
});
