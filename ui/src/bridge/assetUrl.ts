// Addresses under which the window layer serves local files (thumbnails,
// previews, person covers).  The whole path is percent-encoded as one
// component, so spaces, accents, "#" and "/" survive the trip.

export type TransportKind = "window" | "browser";

// A lone surrogate cannot be percent-encoded (encodeURIComponent throws);
// it becomes the replacement character, as the core does with bad bytes.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function encodePathComponent(path: string): string {
  return encodeURIComponent(path.replace(LONE_SURROGATE, "\uFFFD"));
}

export function assetUrl(kind: TransportKind, path: string): string {
  const encoded = encodePathComponent(path);
  return kind === "window" ? `asset://localhost/${encoded}` : `/__mirelda/asset/${encoded}`;
}

// A video in the desktop window: WebKitGTK's player cannot read the asset
// scheme, so the window layer serves the same files to it over loopback
// HTTP, under the base it gives the page ("http://127.0.0.1:P/<secret>/").
export function mediaRouteUrl(base: string, path: string): string {
  return base + encodePathComponent(path);
}
