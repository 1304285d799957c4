// The preview of one medium over the whole window: name, date and place,
// the previous and next buttons, the photo (through ImageViewer) or the
// video, and the foot with the size toggle.
import { useState, type MouseEvent, type ReactNode } from "react";
import { isVideo, type MediaItem } from "../bridge";
import { ChevronIcon, CloseIcon } from "../components/icons";
import type { PreviewState } from "../screens/mainScreenProps";
import { dateLabel, texts } from "../texts";
import { ImageViewer, type ZoomFocus } from "./ImageViewer";

interface Props {
  preview: PreviewState;
  previewId: number;
  media: MediaItem[];
  closing: boolean;
  onClose: () => void;
  onStep: (step: 1 | -1) => void;
  // The foot's buttons for the item on screen, after the size toggle.
  actions: ReactNode;
}

interface Measured {
  url: string;
  width: number;
  height: number;
}

export function PreviewOverlay({ preview, previewId, media, closing, onClose, onStep, actions }: Props) {
  // Both belong to one file: another url opens fitted and unmeasured.
  const [focusState, setFocus] = useState<ZoomFocus | null>(null);
  const [measuredState, setMeasured] = useState<Measured | null>(null);
  const [videoShown, setVideoShown] = useState<string | null>(null);
  // The video element reports a file it cannot play (a format the web view
  // has no decoder for) with an error: its url, until another one is shown.
  const [videoFailed, setVideoFailed] = useState<string | null>(null);
  const focus = focusState?.url === preview.url ? focusState : null;
  const measured = measuredState?.url === preview.url ? measuredState : null;

  const position = media.findIndex((m) => m.id === previewId);
  const inList = position >= 0;
  const video = isVideo(preview);
  let meta = `${dateLabel(preview.takenAt)} · ${preview.place}`;
  if (inList) meta += ` · ${position + 1} / ${media.length}`;
  const stop = (e: MouseEvent) => e.stopPropagation();

  let medium;
  if (video && preview.native && videoFailed !== preview.url) {
    medium = (
      <video
        key={preview.url}
        className={videoShown === preview.url ? "preview-video shown" : "preview-video"}
        src={preview.url}
        controls
        autoPlay
        onLoadedData={() => setVideoShown(preview.url)}
        onError={() => setVideoFailed(preview.url)}
      />
    );
  } else if (video) {
    medium = <p className="preview-message">{texts.notPlayable}</p>;
  } else {
    medium = (
      <ImageViewer
        key={preview.url}
        url={preview.url}
        alt={preview.name}
        actual={focus !== null}
        focus={focus}
        onZoomAt={(fx, fy, px, py) => setFocus({ url: preview.url, fx, fy, px, py })}
        onFit={() => setFocus(null)}
        onMeasured={(width, height) => setMeasured({ url: preview.url, width, height })}
      />
    );
  }

  return (
    <div className={closing ? "overlay preview-overlay closing" : "overlay preview-overlay"} onClick={onClose}>
      <div className="preview" role="dialog" aria-label={preview.name} onClick={stop}>
        <div className="preview-top">
          <div className="preview-heading">
            <div className="preview-name">
              {preview.name}
              {measured && ` · ${measured.width} × ${measured.height}`}
            </div>
            <div className="preview-meta">{meta}</div>
          </div>
          <button
            type="button"
            className="round-btn preview-close"
            aria-label={texts.close}
            title={texts.closeTip}
            onClick={onClose}
          >
            <CloseIcon />
          </button>
        </div>
        <div className="preview-stage">
          <button
            type="button"
            className="round-btn"
            aria-label={texts.previous}
            disabled={!inList || position === 0}
            onClick={() => onStep(-1)}
          >
            <ChevronIcon dir="left" />
          </button>
          <div className="preview-medium">{medium}</div>
          <button
            type="button"
            className="round-btn"
            aria-label={texts.next}
            disabled={!inList || position === media.length - 1}
            onClick={() => onStep(1)}
          >
            <ChevronIcon dir="right" />
          </button>
        </div>
        <div className="preview-foot">
          <div className="preview-actions">
            {!video && (
              <button
                type="button"
                className="preview-action"
                aria-pressed={focus !== null}
                onClick={() => setFocus(focus ? null : { url: preview.url, fx: 0.5, fy: 0.5, px: -1, py: -1 })}
              >
                {focus ? texts.fitted : texts.actualSize}
              </button>
            )}
            {actions}
          </div>
        </div>
      </div>
    </div>
  );
}
