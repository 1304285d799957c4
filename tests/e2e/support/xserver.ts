// A private X server (Xvfb) for the desktop window, and what the test reads
// of it: the top-level windows and a screenshot.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";

export function missingXTools(): string | null {
  for (const tool of ["/usr/bin/Xvfb", "/usr/bin/xwininfo", "/usr/bin/import", "/usr/bin/identify", "/usr/bin/compare"]) {
    if (!existsSync(tool)) return `${tool} is missing: scripts/setup.sh installs xvfb, x11-utils and imagemagick`;
  }
  return null;
}

export interface XServer {
  display: string;
  stop(): Promise<void>;
}

// Starts Xvfb on a free display number, which it reports on a pipe.
export function startXvfb(): Promise<XServer> {
  const child: ChildProcess = spawn(
    "/usr/bin/Xvfb",
    ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  let errors = "";
  child.stderr?.on("data", (b: Buffer) => (errors += b.toString()));
  return new Promise((resolve, reject) => {
    let number = "";
    const timer = setTimeout(() => reject(new Error(`Xvfb reported no display:\n${errors}`)), 20_000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (code ${code}):\n${errors}`));
    });
    (child.stdio[3] as NodeJS.ReadableStream).on("data", (b: Buffer) => {
      number += b.toString();
      if (!number.includes("\n")) return;
      clearTimeout(timer);
      const exited = new Promise<void>((r) => child.on("exit", () => r()));
      resolve({
        display: `:${number.trim()}`,
        async stop() {
          if (child.exitCode !== null || child.pid === undefined) return;
          process.kill(child.pid, "SIGTERM");
          await exited;
        },
      });
    });
  });
}

export interface TopWindow {
  id: string;
  name: string;
  width: number;
  height: number;
}

// The named children of the root window (the program's top-level windows).
export function topWindows(display: string): TopWindow[] {
  const out = spawnSync("/usr/bin/xwininfo", ["-display", display, "-root", "-children"], { encoding: "utf8" });
  const windows: TopWindow[] = [];
  for (const line of (out.stdout ?? "").split("\n")) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]/);
    if (m) windows.push({ id: m[1], name: m[2], width: Number(m[3]), height: Number(m[4]) });
  }
  return windows;
}

export function isViewable(display: string, id: string): boolean {
  const out = spawnSync("/usr/bin/xwininfo", ["-display", display, "-id", id], { encoding: "utf8" });
  return /Map State: IsViewable/.test(out.stdout ?? "");
}

// Captures the window into a PNG file; false when it could not.
export function screenshot(display: string, id: string, file: string): boolean {
  const r = spawnSync("/usr/bin/import", ["-display", display, "-window", id, file], { encoding: "utf8" });
  return r.status === 0;
}

// How many distinct colours the image has and how much its pixels vary: a
// window that painted nothing is one flat colour.
export function imageVariety(file: string): { colours: number; deviation: number } {
  const r = spawnSync("/usr/bin/identify", ["-format", "%k %[fx:standard_deviation]", file], { encoding: "utf8" });
  const [colours, deviation] = (r.stdout ?? "").trim().split(/\s+/).map(Number);
  return { colours: colours || 0, deviation: deviation || 0 };
}

// The same of one rectangle of the image (x, y from its top left corner),
// with the rectangle's mean brightness (0 black .. 1 white).
export function regionVariety(
  file: string,
  x: number,
  y: number,
  width: number,
  height: number,
): { colours: number; deviation: number; mean: number } {
  const region = `${file}[${width}x${height}+${x}+${y}]`;
  const r = spawnSync("/usr/bin/identify", ["-format", "%k %[fx:standard_deviation] %[fx:mean]", region], {
    encoding: "utf8",
  });
  const [colours, deviation, mean] = (r.stdout ?? "").trim().split(/\s+/).map(Number);
  return { colours: colours || 0, deviation: deviation || 0, mean: mean || 0 };
}

// How many pixels of one rectangle differ between two shots by more than a
// tenth of the range in some channel.
export function regionChange(
  before: string,
  after: string,
  x: number,
  y: number,
  width: number,
  height: number,
): number {
  const region = `[${width}x${height}+${x}+${y}]`;
  const r = spawnSync(
    "/usr/bin/compare",
    ["-metric", "AE", "-fuzz", "10%", `${before}${region}`, `${after}${region}`, "null:"],
    { encoding: "utf8" },
  );
  // compare writes the count on its error stream and exits 1 when the two differ.
  const count = Number((r.stderr ?? "").trim().split(/\s+/)[0]);
  return r.status === 0 || r.status === 1 ? count : Number.NaN;
}
