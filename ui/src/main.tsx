// The page's entry point: the screenshot mode when `ecran` names one of its
// screens, the normal interface otherwise.
import { createRoot } from "react-dom/client";
import { AppRoot } from "./roots/AppRoot";
import { ScreenshotRoot } from "./roots/ScreenshotRoot";
import { screenFromSearch } from "./screenSetup";
import "./styles.css";

const element = document.getElementById("root");
if (element) {
  const screen = screenFromSearch(window.location.search);
  createRoot(element).render(screen !== null ? <ScreenshotRoot screen={screen} /> : <AppRoot />);
}
