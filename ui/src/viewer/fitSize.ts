// The size at which the viewer shows a photo, in CSS pixels: fitted into its
// box (shrunk, never enlarged) or at its actual size, one image pixel per
// device pixel, in whole device pixels.
export type FitMode = "fit" | "actual";

export interface Size {
  width: number;
  height: number;
}

export function fitSize(
  imageWidth: number,
  imageHeight: number,
  boxWidth: number,
  boxHeight: number,
  pixelRatio: number,
  mode: FitMode,
): Size {
  const r = pixelRatio > 0 ? pixelRatio : 1;
  if (imageWidth <= 0 || imageHeight <= 0) return { width: 0, height: 0 };
  if (mode === "fit" && (boxWidth <= 0 || boxHeight <= 0)) return { width: 0, height: 0 };
  const w = imageWidth / r;
  const h = imageHeight / r;
  const s = mode === "actual" ? 1 : Math.min(1, boxWidth / w, boxHeight / h);
  return {
    width: Math.max(1, Math.round(w * s * r) / r),
    height: Math.max(1, Math.round(h * s * r) / r),
  };
}
