// The settings sheet: five cards (library, display, faces, updates, about).
// Every control calls one handler; the values shown are the core's, except
// the thumbnail size, which follows the slider at once.
import { useState } from "react";
import type { FacesMode, PersonEntry, UpdateStatus } from "../bridge";
import { CloseIcon } from "../components/icons";
import { PathForm } from "../components/PathForm";
import { texts } from "../texts";

export const THUMB_MIN = 120;
export const THUMB_MAX = 260;
export const THUMB_STEP = 20;

export interface SettingsProps {
  libraryPath: string;
  askEmptyFolder: boolean;
  thumbPx: number;
  facesMode: FacesMode;
  people: PersonEntry[];
  checkingUpdate: boolean;
  updateInfo: UpdateStatus | null;
  recogniser: string;
  canPickFolder: boolean;
  onClose: () => void;
  onPickLibrary: (path?: string) => void;
  onRepairLibrary: () => void;
  onDuplicates: () => void;
  onAskEmptyFolder: (ask: boolean) => void;
  onThumb: (px: number) => void;
  onFacesMode: (mode: FacesMode) => void;
  onRescanFaces: (keep: boolean) => void;
  onRestartFaces: () => void;
  onHidePerson: (id: number, hidden: boolean) => void;
  onCheckUpdate: () => void;
}

const modes: [FacesMode, string][] = [
  ["on", texts.facesOn],
  ["pause", texts.facesPause],
  ["off", texts.facesOff],
];

export function SettingsSheet(p: SettingsProps) {
  const [typing, setTyping] = useState(false);
  const hidden = p.people.filter((person) => person.id !== 0 && person.hidden);
  const credit = texts.recogniserCredit(p.recogniser);
  return (
    <div className="overlay" onClick={p.onClose}>
      <div
        className="sheet settings"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="settings-head">
          <h2 id="settings-title">{texts.settingsTitle}</h2>
          <button
            type="button"
            className="settings-close"
            aria-label={texts.closeSettings}
            title={texts.closeTip}
            onClick={p.onClose}
          >
            <CloseIcon />
            {texts.close}
          </button>
        </div>
        <div className="settings-body">
          <section className="settings-card">
            <h3>{texts.libraryCard}</h3>
            <div className="field">{texts.libraryField}</div>
            <div className="settings-row">
              <code className="path">{p.libraryPath}</code>
              <button
                type="button"
                className="ghost"
                onClick={() => (p.canPickFolder ? p.onPickLibrary() : setTyping(!typing))}
              >
                {texts.change}
              </button>
            </div>
            {typing && (
              <PathForm
                label={texts.libraryPathLabel}
                submit={texts.change}
                onPath={(path) => {
                  setTyping(false);
                  p.onPickLibrary(path);
                }}
              />
            )}
            <div className="settings-row">
              <button type="button" className="ghost" onClick={p.onRepairLibrary}>
                {texts.repairLibrary}
              </button>
              <button type="button" className="ghost" onClick={p.onDuplicates}>
                {texts.duplicatesButton}
              </button>
            </div>
            <p className="detail">{texts.repairNote}</p>
            <label className="check-row ask-empty">
              <input
                type="checkbox"
                checked={p.askEmptyFolder}
                onChange={(e) => p.onAskEmptyFolder(e.target.checked)}
              />
              {texts.askEmptyFolder}
            </label>
          </section>
          <section className="settings-card">
            <h3>{texts.displayCard}</h3>
            <label className="field" htmlFor="thumb-size">
              {texts.thumbSize(p.thumbPx)}
            </label>
            <input
              id="thumb-size"
              type="range"
              min={THUMB_MIN}
              max={THUMB_MAX}
              step={THUMB_STEP}
              value={p.thumbPx}
              onChange={(e) => p.onThumb(Number(e.target.value))}
            />
          </section>
          <section className="settings-card">
            <h3>{texts.facesCard}</h3>
            <div className="face-modes">
              {modes.map(([mode, label]) => (
                <button
                  key={mode}
                  type="button"
                  className={p.facesMode === mode ? "on" : undefined}
                  aria-pressed={p.facesMode === mode}
                  onClick={() => p.onFacesMode(mode)}
                >
                  {label}
                </button>
              ))}
            </div>
            <p className="detail">{texts.facesNote}</p>
            <h4>{texts.rescanCaption}</h4>
            <div className="settings-row">
              <button type="button" className="ghost" onClick={() => p.onRescanFaces(true)}>
                {texts.rescanKeep}
              </button>
              <button type="button" className="ghost danger" onClick={p.onRestartFaces}>
                {texts.rescanAll}
              </button>
            </div>
            {hidden.length > 0 && (
              <>
                <h4>{texts.hiddenGroups}</h4>
                <ul className="hidden-groups">
                  {hidden.map((person) => (
                    <li key={person.id} className="settings-row">
                      <span>{person.name}</span>
                      <button type="button" className="ghost" onClick={() => p.onHidePerson(person.id, false)}>
                        {texts.showAgain}
                      </button>
                    </li>
                  ))}
                </ul>
              </>
            )}
          </section>
          <section className="settings-card">
            <h3>{texts.updatesCard}</h3>
            <div className="settings-row">
              <button type="button" className="ghost" disabled={p.checkingUpdate} onClick={p.onCheckUpdate}>
                {p.checkingUpdate ? texts.checkingUpdate : texts.checkUpdate}
              </button>
              {p.updateInfo && <span className="update-message">{p.updateInfo.message}</span>}
            </div>
          </section>
          <section className="settings-card">
            <h3>{texts.aboutCard}</h3>
            {texts.aboutNotes.map((note, i) => (
              <p key={i} className="detail">
                {note}
              </p>
            ))}
            {credit !== null && <p className="detail">{credit}</p>}
          </section>
        </div>
      </div>
    </div>
  );
}
