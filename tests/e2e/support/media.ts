// Sample media made by the tests: small photos with a modification time for
// their capture date (the photos carry no EXIF date), and a short video
// made with ffmpeg, so that a seeded library has days, months and years.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, utimesSync } from "node:fs";
import { join } from "node:path";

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
