// A photo in the viewer: fitted into its box, or at its actual size with
// the clicked point kept under the pointer.
import { useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { fitSize } from "./fitSize";

export interface ZoomFocus {
  url: string;
  fx: number;
  fy: number;
  // Where the point should appear in the box; -1 is the box's centre.
  px: number;
  py: number;
}

interface Props {
  url: string;
  alt: string;
  actual: boolean;
  focus: ZoomFocus | null;
  onZoomAt: (fx: number, fy: number, px: number, py: number) => void;
  onFit: () => void;
  onMeasured: (width: number, height: number) => void;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function ImageViewer({ url, alt, actual, focus, onZoomAt, onFit, onMeasured }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const [boxSize, setBoxSize] = useState({ width: 0, height: 0 });
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const [loaded, setLoaded] = useState(false);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const read = () => setBoxSize({ width: element.clientWidth, height: element.clientHeight });
    read();
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const ratio = window.devicePixelRatio;
  const fitted = fitSize(natural.width, natural.height, boxSize.width, boxSize.height, ratio, "fit");
  const full = fitSize(natural.width, natural.height, boxSize.width, boxSize.height, ratio, "actual");
  const display = actual ? full : fitted;
  const known = display.width > 0;
  const canEnlarge = fitted.width > 0 && (full.width > fitted.width + 1 || full.height > fitted.height + 1);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    if (!actual || !focus) {
      element.scrollTo(0, 0);
      return;
    }
    const px = focus.px === -1 ? element.clientWidth / 2 : focus.px;
    const py = focus.py === -1 ? element.clientHeight / 2 : focus.py;
    element.scrollTo(Math.max(0, focus.fx * display.width - px), Math.max(0, focus.fy * display.height - py));
  }, [actual, focus, display.width, display.height]);

  const click = (e: MouseEvent<HTMLImageElement>) => {
    if (actual) return onFit();
    if (!canEnlarge) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const fx = rect.width > 0 ? clamp01((e.clientX - rect.left) / rect.width) : 0.5;
    const fy = rect.height > 0 ? clamp01((e.clientY - rect.top) / rect.height) : 0.5;
    const area = box.current?.getBoundingClientRect();
    onZoomAt(fx, fy, area ? e.clientX - area.left : -1, area ? e.clientY - area.top : -1);
  };

  const classes = ["viewer-image"];
  if (loaded) classes.push("shown");
  if (actual) classes.push("zoom-out");
  else if (canEnlarge) classes.push("zoom-in");
  return (
    <div ref={box} className={actual ? "stage-view zoomed" : "stage-view"}>
      <div className="stage-center">
        <img
          className={classes.join(" ")}
          src={url}
          alt={alt}
          draggable={false}
          style={
            known ? { width: display.width, height: display.height, maxWidth: "none", maxHeight: "none" } : undefined
          }
          onLoad={(e) => {
            const img = e.currentTarget;
            setNatural({ width: img.naturalWidth, height: img.naturalHeight });
            setLoaded(true);
            onMeasured(img.naturalWidth, img.naturalHeight);
          }}
          onClick={click}
        />
      </div>
    </div>
  );
}
