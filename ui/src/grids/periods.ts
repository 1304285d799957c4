// Days, months and years of a media list: the day key of a date, the year
// and month buckets of the period grids, and the moves between the three
// levels.  Pure: nothing here touches the page.
import { isVideo, type MediaItem } from "../bridge";
import { monthNames, texts } from "../texts";

export type ZoomLevel = "years" | "months" | "days";

export const NO_DATE = "sans-date";

const DAY_START = /^(\d{4})-(\d{2})-\d{2}/;

// YYYY-MM-DD when the text begins with a date of a year from 1900 and a
// month 1..12 (any two digits pass as the day); otherwise "sans-date".
export function dayKey(text: string): string {
  const m = DAY_START.exec(text);
  if (!m) return NO_DATE;
  const month = Number(m[2]);
  if (Number(m[1]) < 1900 || month < 1 || month > 12) return NO_DATE;
  return text.slice(0, 10);
}

export interface PeriodGroup {
  key: string;
  year: string;
  label: string;
  photos: number;
  videos: number;
  coverId: number;
}

interface Bucket extends PeriodGroup {
  hasPhoto: boolean;
}

function add(buckets: Map<string, Bucket>, key: string, year: string, label: string, item: MediaItem): void {
  let b = buckets.get(key);
  if (!b) {
    b = { key, year, label, photos: 0, videos: 0, coverId: item.id, hasPhoto: false };
    buckets.set(key, b);
  }
  if (isVideo(item)) b.videos++;
  else {
    b.photos++;
    // The first photo met covers the bucket; a bucket of videos only keeps
    // its first item.
    if (!b.hasPhoto) {
      b.hasPhoto = true;
      b.coverId = item.id;
    }
  }
}

function sorted(buckets: Map<string, Bucket>): PeriodGroup[] {
  const list = [...buckets.values()].map(({ hasPhoto: _, ...group }) => group);
  // Newest first by key text, the bucket without a date last.
  return list.sort((a, b) => {
    if (a.key === NO_DATE || b.key === NO_DATE) return a.key === NO_DATE ? (b.key === NO_DATE ? 0 : 1) : -1;
    return a.key < b.key ? 1 : a.key > b.key ? -1 : 0;
  });
}

export function periodGroups(media: readonly MediaItem[]): { years: PeriodGroup[]; months: PeriodGroup[] } {
  const years = new Map<string, Bucket>();
  const months = new Map<string, Bucket>();
  for (const item of media) {
    const day = dayKey(item.groupAt);
    if (day === NO_DATE) {
      add(years, NO_DATE, NO_DATE, texts.noDate, item);
      add(months, NO_DATE, NO_DATE, texts.noDate, item);
      continue;
    }
    const year = day.slice(0, 4);
    const month = day.slice(0, 7);
    add(years, year, year, year, item);
    add(months, month, year, `${monthNames[Number(day.slice(5, 7)) - 1]} ${year}`, item);
  }
  return { years: sorted(years), months: sorted(months) };
}

const LEVELS: readonly ZoomLevel[] = ["years", "months", "days"];

// The next level towards days (+1) or towards years (-1), held at the ends.
export function zoomStep(level: ZoomLevel, direction: 1 | -1): ZoomLevel {
  const i = Math.min(LEVELS.length - 1, Math.max(0, LEVELS.indexOf(level) + direction));
  return LEVELS[i];
}

// A period key cut to a level: the year, the month, or the whole key.
export function periodPrefix(key: string, level: ZoomLevel): string {
  if (key === NO_DATE) return NO_DATE;
  if (level === "years") return key.slice(0, 4);
  if (level === "months") return key.slice(0, 7);
  return key;
}
