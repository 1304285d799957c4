// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { PreviewState } from "../screens/mainScreenProps";
import { texts } from "../texts";
import { PreviewOverlay } from "./PreviewOverlay";

afterEach(cleanup);

const video: PreviewState = {
  url: "http://127.0.0.1:1/media/clip.avi",
  kind: "video",
  native: true,
  name: "clip.avi",
  takenAt: "2026-10-18T19:02:00",
  place: "À trier",
};

function show(preview: PreviewState) {
  return render(
    <PreviewOverlay
      preview={preview}
      previewId={6}
      media={[]}
      closing={false}
      onClose={() => undefined}
      onStep={() => undefined}
      actions={null}
    />,
  );
}

describe("the preview of a video", () => {
  it("says that the format does not play when the video element cannot play the file", () => {
    const { container } = show(video);
    const element = container.querySelector("video");
    expect(element).not.toBeNull();
    expect(screen.queryByText(texts.notPlayable)).toBeNull();
    fireEvent.error(element as HTMLVideoElement);
    expect(screen.getByText(texts.notPlayable)).toBeTruthy();
    expect(container.querySelector("video")).toBeNull();
  });

  it("plays the next video again after one that could not play", () => {
    const { container, rerender } = show(video);
    fireEvent.error(container.querySelector("video") as HTMLVideoElement);
    rerender(
      <PreviewOverlay
        preview={{ ...video, url: "http://127.0.0.1:1/media/clip.mp4", name: "clip.mp4" }}
        previewId={7}
        media={[]}
        closing={false}
        onClose={() => undefined}
        onStep={() => undefined}
        actions={null}
      />,
    );
    expect(container.querySelector("video")).not.toBeNull();
    expect(screen.queryByText(texts.notPlayable)).toBeNull();
  });

  it("says so at once for a video the core marks as not playable", () => {
    show({ ...video, native: false });
    expect(screen.getByText(texts.notPlayable)).toBeTruthy();
  });
});
