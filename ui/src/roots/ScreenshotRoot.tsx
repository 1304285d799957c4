// The screenshot mode's root (page parameter `ecran`).  Its sample screens
// come with the main screen; until then it names the screen asked for.
import { texts } from "../texts";

export function ScreenshotRoot({ screen }: { screen: string }) {
  return (
    <main className="start" data-screen={screen}>
      <h1>{texts.appName}</h1>
      <p>{texts.screenshotPlaceholder(screen)}</p>
    </main>
  );
}
