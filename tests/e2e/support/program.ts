// Starting the real program on a library of its own: its own HOME, settings,
// local application data, XDG folders and temporary folder, so that nothing
// of the user's is read or touched.  The program is ended by its pid.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { programPath } from "./paths";

export interface Sandbox {
  root: string;
  library: string;
  // The program's private temporary folder (as it derives it from XDG_CACHE_HOME).
  programTemp: string;
  env: NodeJS.ProcessEnv;
  remove(): void;
}

export function makeSandbox(): Sandbox {
  const root = mkdtempSync(join(tmpdir(), "mirelda-e2e-"));
  const dir = (...parts: string[]) => {
    const p = join(root, ...parts);
    mkdirSync(p, { recursive: true, mode: 0o700 });
    return p;
  };
  const home = dir("home");
  const library = join(dir("libraries"), "Mirelda");
  const xdgCache = dir("xdg", "cache");
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    TZ: "UTC",
    HOME: home,
    USERPROFILE: home,
    MIRRELDA_GLOBAL_CONFIG: join(dir("settings"), "v3.json"),
    LOCALAPPDATA: dir("localappdata"),
    XDG_CONFIG_HOME: dir("xdg", "config"),
    XDG_CACHE_HOME: xdgCache,
    XDG_DATA_HOME: dir("xdg", "data"),
    XDG_STATE_HOME: dir("xdg", "state"),
    XDG_RUNTIME_DIR: dir("xdg", "runtime"),
    TMPDIR: dir("tmp"),
    MIRELDA_LIBRARY: library,
  };
  return {
    root,
    library,
    programTemp: join(xdgCache, "mirelda", "tmp"),
    env,
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }),
  };
}

// Settings for the program's first start on the sandbox, such as the faces
// mode of a test that has no use for the face analysis.
export function writeSettings(sandbox: Sandbox, settings: { faces?: string }) {
  const file = sandbox.env.MIRRELDA_GLOBAL_CONFIG as string;
  writeFileSync(file, JSON.stringify({ libraryPath: sandbox.library, thumbPx: 180, ...settings }));
}

export interface Running {
  child: ChildProcess;
  pid: number;
  // Everything the program wrote so far, both streams.
  output(): string;
  // Resolves once a line of its standard output matches.
  waitForLine(pattern: RegExp, timeoutMs: number): Promise<RegExpMatchArray>;
  // Ends it by its pid (SIGTERM, then SIGKILL) and resolves with its exit.
  stop(): Promise<void>;
}

export function startProgram(args: string[], env: NodeJS.ProcessEnv): Running {
  const child = spawn(programPath, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  if (child.pid === undefined) throw new Error(`${programPath} could not be started`);
  const pid = child.pid;
  let out = "";
  let exited: string | null = null;
  const waiters = new Set<() => void>();
  const wake = () => waiters.forEach((w) => w());
  child.stdout?.on("data", (b: Buffer) => {
    out += b.toString("utf8");
    wake();
  });
  child.stderr?.on("data", (b: Buffer) => {
    out += b.toString("utf8");
  });
  const exit = new Promise<void>((resolve) =>
    child.on("exit", (code, signal) => {
      exited = signal ? `signal ${signal}` : `code ${code}`;
      wake();
      resolve();
    }),
  );

  return {
    child,
    pid,
    output: () => out,
    waitForLine(pattern, timeoutMs) {
      return new Promise((resolve, reject) => {
        const check = () => {
          for (const line of out.split("\n")) {
            const m = line.match(pattern);
            if (m) return finish(() => resolve(m));
          }
          if (exited) finish(() => reject(new Error(`the program ended (${exited}) before ${pattern}:\n${out}`)));
        };
        const timer = setTimeout(
          () => finish(() => reject(new Error(`no ${pattern} within ${timeoutMs} ms:\n${out}`))),
          timeoutMs,
        );
        const finish = (f: () => void) => {
          clearTimeout(timer);
          waiters.delete(check);
          f();
        };
        waiters.add(check);
        check();
      });
    },
    async stop() {
      if (exited) return;
      process.kill(pid, "SIGTERM");
      const killed = setTimeout(() => {
        if (!exited) process.kill(pid, "SIGKILL");
      }, 10_000);
      await exit;
      clearTimeout(killed);
    },
  };
}
