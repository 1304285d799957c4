// Sample media made by the tests: small photos with a modification time for
// their capture date (the photos carry no EXIF date), and a short video
// made with ffmpeg, so that a seeded library has days, months and years.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";

export interface Sample {
  name: string;
  // Local date-time of capture, as the program's TZ=UTC reads it.
  date: string;
  kind: "photo" | "video";
}

function run(tool: string, args: string[]): void {
  const r = spawnSync(tool, args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${tool} ${args.join(" ")} failed: ${r.stderr || r.error}`);
}

export function missingMediaTools(): string | null {
  for (const tool of ["/usr/bin/convert", "/usr/bin/ffmpeg"]) {
    if (!existsSync(tool)) return `${tool} is missing: scripts/setup.sh installs imagemagick and ffmpeg`;
  }
  return null;
}

// Writes the samples into `dir`: a plasma picture of its own for each photo,
// a two-second H.264 clip with sound for each video.
export function writeSamples(dir: string, samples: readonly Sample[]): void {
  mkdirSync(dir, { recursive: true });
  samples.forEach((s, i) => {
    const file = join(dir, s.name);
    if (s.kind === "photo") {
      run("/usr/bin/convert", ["-size", "320x240", "-seed", String(i + 1), "plasma:fractal", file]);
    } else {
      run("/usr/bin/ffmpeg", [
        "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
        "-f", "lavfi", "-i", "sine=frequency=440",
        "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
        "-metadata", `creation_time=${s.date}Z`, "-movflags", "+faststart", file,
      ]);
    }
    const when = new Date(`${s.date}Z`);
    utimesSync(file, when, when);
  });
}

// A clip of `seconds` seconds whose every part changes as it plays (the
// test pattern with its hues turning round), H.264 with AAC sound in MP4,
// dated `date` like the samples: a player that shows it moving plays it.
export function writeTurningClip(file: string, seconds: number, date: string): void {
  run("/usr/bin/ffmpeg", [
    "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25",
    "-f", "lavfi", "-i", "sine=frequency=440",
    "-t", String(seconds), "-vf", `hue=H=2*PI*t/${seconds}`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart", file,
  ]);
  const when = new Date(`${date}Z`);
  utimesSync(file, when, when);
}

// The library of the browser and window tests: three days of October and
// August 2026, one photo a month through 2025 (a video in June), two photos
// of 2024.  With the demo layout, the seven newest go into folders and the
// two oldest into the trash.
export const sampleLibrary: readonly Sample[] = [
  { name: "anniversaire-1.jpg", date: "2026-10-19T18:40:00", kind: "photo" },
  { name: "anniversaire-2.jpg", date: "2026-10-19T18:30:00", kind: "photo" },
  { name: "anniversaire-3.jpg", date: "2026-10-19T18:20:00", kind: "photo" },
  { name: "marche.jpg", date: "2026-10-02T10:00:00", kind: "photo" },
  { name: "plage-1.jpg", date: "2026-08-02T09:00:00", kind: "photo" },
  { name: "plage-2.jpg", date: "2026-08-02T08:00:00", kind: "photo" },
  ...Array.from({ length: 12 }, (_, m): Sample => ({
    name: `mois-2025-${String(12 - m).padStart(2, "0")}.jpg`,
    date: `2025-${String(12 - m).padStart(2, "0")}-14T12:00:00`,
    kind: "photo",
  })),
  { name: "clip.mp4", date: "2025-06-15T10:00:00", kind: "video" },
  { name: "vieux-1.jpg", date: "2024-06-11T11:00:00", kind: "photo" },
  { name: "vieux-2.jpg", date: "2024-03-05T11:00:00", kind: "photo" },
];

// A grey PNG of 9 by 8 blocks of random shades: blocks that differ make
// photos that are neither the same content nor visually alike, so an import
// keeps every one.  Written by hand (rows that repeat the one above are
// filtered to zeros), so a few hundred take a moment.
function blockPng(width: number, height: number, shades: readonly number[]): Buffer {
  const stride = width + 1;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const band = Math.floor((y * 8) / height);
    const bandStart = y === 0 || Math.floor(((y - 1) * 8) / height) !== band;
    if (!bandStart) {
      raw[y * stride] = 2; // "up": the same as the row above
      continue;
    }
    for (let x = 0; x < width; x++) raw[y * stride + 1 + x] = shades[band * 9 + Math.floor((x * 9) / width)];
  }
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample; colour type 0 (grey), the rest 0
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export interface BlockPhotos {
  prefix?: string;
  // Another seed makes another set.
  seed?: number;
  // Tiny photos make an import whose time goes to its per-file work.
  width?: number;
  height?: number;
}

// Writes `count` such photos named "{prefix}-0001.png" and on into `dir`.
// Returns their names.
export function writeBlockPhotos(dir: string, count: number, options: BlockPhotos = {}): string[] {
  const { prefix = "photo", seed = 1, width = 320, height = 240 } = options;
  mkdirSync(dir, { recursive: true });
  let state = seed >>> 0 || 1;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state >>> 24;
  };
  const names: string[] = [];
  for (let i = 1; i <= count; i++) {
    const name = `${prefix}-${String(i).padStart(4, "0")}.png`;
    writeFileSync(join(dir, name), blockPng(width, height, Array.from({ length: 72 }, next)));
    names.push(name);
  }
  return names;
}
