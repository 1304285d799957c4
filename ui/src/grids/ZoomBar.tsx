// The level control above a zoomable grid: years, months, days.
import { texts } from "../texts";
import type { ZoomLevel } from "./periods";

const LEVELS: [ZoomLevel, string][] = [
  ["years", texts.zoomYears],
  ["months", texts.zoomMonths],
  ["days", texts.zoomDays],
];

export function ZoomBar({ level, onLevel }: { level: ZoomLevel; onLevel: (level: ZoomLevel) => void }) {
  return (
    <div className="zoom-bar">
      <div className="segmented zoom-levels" role="group" aria-label={texts.zoomLabel}>
        {LEVELS.map(([value, label]) => (
          <button
            key={value}
            type="button"
            aria-pressed={level === value}
            className={level === value ? "on" : undefined}
            onClick={() => onLevel(value)}
          >
            {label}
          </button>
        ))}
      </div>
      <span className="zoom-hint">{texts.zoomHint}</span>
    </div>
  );
}
