// The lines between the header and the stage that tell of what happened
// outside the last action: duplicates found, the update installed at the
// last start, a newer version, and the last import's summary with the offer
// to delete the originals from the device.
import { useState } from "react";
import type { ImportSummary, UpdateStatus, ViewRef } from "../bridge";
import { deletableText, deleteOriginalsPrompt, importSummaryText, texts } from "../texts";
import type { ConfirmRequest } from "./ConfirmSheet";

interface Props {
  view: ViewRef;
  duplicateCount: number;
  updateNotice: string | null;
  updateInfo: UpdateStatus | null;
  summary: ImportSummary | null;
  onView: (view: ViewRef) => void;
  onDismissNotice: () => void;
  onApplyUpdate: () => void;
  onDismissSummary: () => void;
  onDeleteOriginals: () => void;
  onConfirm: (request: ConfirmRequest) => void;
}

// The tick belongs to the summary's numbers it was given for: a new summary,
// or the same one after a deletion of originals, starts on "Garder les originaux".
const tickKey = (s: ImportSummary) => `${s.deletable}/${s.imported}/${s.duplicates}`;

interface SummaryProps extends Pick<Props, "onDismissSummary" | "onDeleteOriginals" | "onConfirm"> {
  summary: ImportSummary;
  ticked: string | null;
  onTick: (key: string | null) => void;
}

function SummaryNotice({ summary, ticked, onTick: setTicked, ...p }: SummaryProps) {
  const deleteOriginals = ticked === tickKey(summary);
  const offer = summary.canDeleteSources && summary.deletable > 0;
  const ask = () => {
    const prompt = deleteOriginalsPrompt(summary.deletable);
    p.onConfirm({
      title: prompt.title,
      body: prompt.body,
      label: texts.deleteOriginalsLabel,
      run: p.onDeleteOriginals,
    });
  };
  return (
    <div className="banner stack" data-testid="import-summary">
      <div>{importSummaryText(summary)}</div>
      {summary.detail !== null && summary.failed > 0 && <div className="detail">{summary.detail}</div>}
      {offer ? (
        <>
          <div className="choices" role="radiogroup">
            <label>
              <input type="radio" name="originals" checked={!deleteOriginals} onChange={() => setTicked(null)} />
              {texts.keepOriginals}
            </label>
            <label>
              <input
                type="radio"
                name="originals"
                checked={deleteOriginals}
                onChange={() => setTicked(tickKey(summary))}
              />
              {texts.deleteOriginals}
            </label>
          </div>
          <div className="detail">{deletableText(summary.deletable)}</div>
        </>
      ) : (
        summary.deleteNote !== null && <div className="detail">{summary.deleteNote}</div>
      )}
      <div className="banner-actions">
        {offer && deleteOriginals && (
          <button type="button" className="ghost danger" onClick={ask}>
            {texts.deleteOriginalsButton}
          </button>
        )}
        <button type="button" className="text-btn" onClick={p.onDismissSummary}>
          {texts.close}
        </button>
      </div>
    </div>
  );
}

// A one-line notice: its text and one button.
function NoticeLine(props: {
  className: string;
  text: string;
  action: string;
  primary?: boolean;
  onAction: () => void;
}) {
  return (
    <div className={props.className}>
      <span>{props.text}</span>
      <button type="button" className={props.primary ? "primary" : "text-btn"} onClick={props.onAction}>
        {props.action}
      </button>
    </div>
  );
}

export function Notices(p: Props) {
  const { view, summary, updateInfo } = p;
  // Kept here, so that the notice hidden by another view keeps its choice.
  const [ticked, setTicked] = useState<string | null>(null);
  // A dismissed summary takes its choice along.
  if (summary === null && ticked !== null) setTicked(null);
  return (
    <>
      {p.duplicateCount > 0 && view.type !== "duplicates" && (
        <NoticeLine
          className="notice"
          text={texts.duplicatesNotice(p.duplicateCount)}
          action={texts.seeDuplicates}
          onAction={() => p.onView({ type: "duplicates" })}
        />
      )}
      {p.updateNotice !== null && (
        <NoticeLine className="notice" text={p.updateNotice} action={texts.close} onAction={p.onDismissNotice} />
      )}
      {updateInfo?.updateAvailable && (
        <NoticeLine
          className="banner"
          text={updateInfo.message}
          action={texts.install}
          primary
          onAction={p.onApplyUpdate}
        />
      )}
      {summary !== null && (summary.imported === 0 || view.type === "inbox") && (
        <SummaryNotice
          summary={summary}
          ticked={ticked}
          onTick={setTicked}
          onDismissSummary={p.onDismissSummary}
          onDeleteOriginals={p.onDeleteOriginals}
          onConfirm={p.onConfirm}
        />
      )}
    </>
  );
}
