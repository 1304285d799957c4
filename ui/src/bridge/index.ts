// The interface's one road to the core: every screen imports from here.
export {
  canPickFolder,
  invokeCommand,
  fileUrl,
  listenEvent,
  openDialog,
  pickFolder,
  restartApp,
  transportKind,
  videoUrl,
} from "./core";
export type { EventMessage, Unlisten, DialogOptions } from "./core";
export * from "./commands";
export * from "./events";
export { isVideo, type MediaKind } from "./mediaKind";
export * from "./types";
export { viewKeyOf, type ViewRef, type ViewType } from "./viewKey";
