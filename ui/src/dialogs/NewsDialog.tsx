// "Nouveautés": the version and the notes of this release.
import { Sheet } from "../components/Sheet";
import { SheetFoot } from "../components/SheetFoot";
import { texts } from "../texts";

export function NewsDialog({ version, onClose }: { version: string; onClose: () => void }) {
  return (
    <Sheet title={texts.news} onBackdrop={onClose}>
      <div className="news">
        <p className="news-version">{texts.newsVersion(version)}</p>
        {texts.newsParagraphs.map((text) => (
          <p key={text}>{text}</p>
        ))}
      </div>
      <SheetFoot label={texts.close} onLeave={onClose} />
    </Sheet>
  );
}
