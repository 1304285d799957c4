// The sidebar: the brand, the four views with their counts, the folders,
// and the foot with feedback, settings, news and backup.
import type { ReactNode } from "react";
import type { PersonEntry, ViewCounts, ViewRef } from "../bridge";
import { FacesIcon, GearIcon, InboxIcon, LibraryIcon, TrashIcon } from "../components/icons";
import { NavButton } from "../components/NavButton";
import { texts } from "../texts";
import { visiblePersonCount } from "./countLine";

interface Props {
  view: ViewRef;
  counts: ViewCounts;
  people: PersonEntry[];
  onView: (view: ViewRef) => void;
  onOpenSettings: () => void;
  onFeedback: () => void;
  onNews: () => void;
  onBackup: () => void;
  // The folders: caption, forms and tree.
  children: ReactNode;
}

export function Sidebar({
  view,
  counts,
  people,
  onView,
  onOpenSettings,
  onFeedback,
  onNews,
  onBackup,
  children,
}: Props) {
  const t = view.type;
  return (
    <aside className="sidebar">
      <div className="brand">
        <span className="brand-mark" aria-hidden="true">
          {texts.appName.charAt(0)}
        </span>
        <span className="brand-text">
          <strong className="brand-name">{texts.appName}</strong>
          <span className="brand-maker">{texts.makerName}</span>
        </span>
      </div>
      <nav className="nav">
        <NavButton
          active={t === "library"}
          icon={<LibraryIcon />}
          label={texts.navLibrary}
          count={counts.library}
          onClick={() => onView({ type: "library" })}
        />
        <NavButton
          active={t === "inbox"}
          icon={<InboxIcon />}
          label={texts.navInbox}
          count={counts.inbox}
          onClick={() => onView({ type: "inbox" })}
        />
        <NavButton
          active={t === "trash"}
          icon={<TrashIcon />}
          label={texts.navTrash}
          count={counts.trash}
          onClick={() => onView({ type: "trash" })}
        />
        <NavButton
          active={t === "faces" || t === "person"}
          icon={<FacesIcon />}
          label={texts.navFaces}
          count={visiblePersonCount(people)}
          onClick={() => onView({ type: "faces" })}
        />
      </nav>
      {children}
      <div className="side-foot">
        <button
          type="button"
          className="feedback-link"
          title={texts.feedback}
          aria-label={texts.feedback}
          onClick={onFeedback}
        >
          <span className="feedback-text">{texts.feedback}</span>
          <span className="feedback-mark" aria-hidden="true">
            {texts.feedbackMark}
          </span>
        </button>
        <div className="side-tools">
          <button type="button" className="settings-link" onClick={onOpenSettings} title={texts.settings}>
            <GearIcon />
            <span className="tool-label">{texts.settings}</span>
          </button>
          <button type="button" className="news-link" onClick={onNews} title={texts.news}>
            <span className="tool-label">{texts.news}</span>
          </button>
          <button type="button" className="news-link" onClick={onBackup} title={texts.backup}>
            <span className="tool-label">{texts.backup}</span>
          </button>
        </div>
      </div>
    </aside>
  );
}
