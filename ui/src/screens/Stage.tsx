// What the main column shows below its header: the review or the people of
// their views, the empty state, or the zoom bar and the grid of the view.
// Ctrl and the wheel over it change the level, keeping the period under the
// pointer in view.
import { useEffect, useMemo, useRef, type ReactNode } from "react";
import type { ViewRef } from "../bridge";
import { EmptyState } from "../components/EmptyState";
import { DayGrid, type DayGridProps } from "../grids/DayGrid";
import type { PeriodJump } from "../grids/gridHooks";
import { PeriodGrid } from "../grids/PeriodGrid";
import { periodGroups, periodPrefix, zoomStep, type PeriodGroup, type ZoomLevel } from "../grids/periods";
import { wheelStep } from "../grids/wheel";
import { ZoomBar } from "../grids/ZoomBar";

// The pointer's period appears this far below the top of the grid.
const JUMP_MARGIN = 40;

interface Props extends Pick<
  DayGridProps,
  "media" | "thumbPx" | "selected" | "thumbUrl" | "onOpen" | "onToggleSelect" | "onVisible"
> {
  view: ViewRef;
  loading: boolean;
  zoomable: boolean;
  level: ZoomLevel;
  jump: PeriodJump | null;
  onLevel: (level: ZoomLevel, key?: string, y?: number) => void;
  // The stages of the faces and duplicates views.
  people: ReactNode;
  duplicates: ReactNode;
}

export function Stage(props: Props) {
  const { view, media, loading, zoomable, level, jump, onLevel } = props;
  const stage = useRef<HTMLDivElement>(null);
  const gridArea = useRef<HTMLDivElement>(null);
  const shown: ZoomLevel = zoomable ? level : "days";
  // Made again for another list only, not between months and years.
  const days = shown === "days";
  const periods = useMemo(() => (days ? null : periodGroups(media)), [media, days]);

  // The wheel handler is registered once, on the stage, and reads the
  // current values here.
  const live = useRef({ zoomable, level, onLevel });
  live.current = { zoomable, level, onLevel };
  useEffect(() => {
    const element = stage.current;
    if (!element) return;
    let previous: number | null = null;
    const wheel = (e: WheelEvent) => {
      const { zoomable: canZoom, level: current, onLevel: change } = live.current;
      if (!e.ctrlKey || !canZoom) return;
      e.preventDefault();
      const now = performance.now();
      const step = wheelStep(previous, now, e.deltaY);
      previous = now;
      if (step === 0) return;
      const next = zoomStep(current, step);
      if (next === current) return;
      const marked = e.target instanceof Element ? e.target.closest("[data-period]") : null;
      const period = marked?.getAttribute("data-period");
      if (!period) return change(next);
      const top = gridArea.current?.getBoundingClientRect().top ?? 0;
      change(next, periodPrefix(period, next), Math.max(0, e.clientY - top - JUMP_MARGIN));
    };
    element.addEventListener("wheel", wheel, { passive: false });
    return () => element.removeEventListener("wheel", wheel);
  }, []);

  const pick = (group: PeriodGroup) => onLevel(shown === "years" ? "months" : "days", group.key, 0);

  let content;
  if (view.type === "duplicates") {
    content = props.duplicates;
  } else if (view.type === "faces") {
    content = props.people;
  } else if (media.length === 0) {
    content = (
      <div className="grid-scroll">
        <EmptyState view={view} loading={loading} />
      </div>
    );
  } else {
    content = (
      <>
        {zoomable && <ZoomBar level={level} onLevel={(l) => onLevel(l)} />}
        <div className="grid-area" ref={gridArea} key={shown}>
          {shown === "days" || periods === null ? (
            <DayGrid
              media={media}
              trash={view.type === "trash"}
              thumbPx={props.thumbPx}
              selected={props.selected}
              thumbUrl={props.thumbUrl}
              onOpen={props.onOpen}
              onToggleSelect={props.onToggleSelect}
              onVisible={props.onVisible}
              jump={zoomable ? jump : null}
            />
          ) : (
            <PeriodGrid
              level={shown}
              periods={shown === "years" ? periods.years : periods.months}
              jump={jump}
              thumbUrl={props.thumbUrl}
              onVisible={props.onVisible}
              onPick={pick}
            />
          )}
        </div>
      </>
    );
  }
  return (
    <div className="stage-wrap" ref={stage}>
      {content}
    </div>
  );
}
