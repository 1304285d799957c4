import { describe, expect, it } from "vitest";
import * as c from "./commands";
import { installTransport } from "./core";
import type { Transport } from "./transport";
import { viewKeyOf } from "./viewKey";
import { duplicateCountOf, taskListOf } from "./events";

function record() {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const t: Transport = {
    kind: "browser",
    invoke: async (name, args) => {
      calls.push({ name, args });
      return null;
    },
    fileUrl: (p) => p,
    watch: () => undefined,
  };
  installTransport(t);
  return calls;
}

// Each wrapper, called as the interface calls it, and what must reach the core.
const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["bootstrap", () => c.bootstrap(), "bootstrap", {}],
  ["snapshot", () => c.snapshot("inbox"), "snapshot", { view: "inbox" }],
  ["dismissSummary", () => c.dismissSummary(), "dismiss_summary", {}],
  ["deleteVerifiedOriginals", () => c.deleteVerifiedOriginals(), "delete_verified_originals", {}],
  ["importFolder", () => c.importFolder("/media/carte"), "import_folder", { path: "/media/carte" }],
  ["importPhone", () => c.importPhone(), "import_phone", {}],
  ["listRemovable", () => c.listRemovable(), "list_removable", {}],
  ["createFolder top level", () => c.createFolder("Été", null, "library"), "create_folder", { name: "Été", parent: null, view: "library" }],
  ["createFolder nested", () => c.createFolder("Italie", "Vacances", "folder:Vacances"), "create_folder", { name: "Italie", parent: "Vacances", view: "folder:Vacances" }],
  ["renameFolder", () => c.renameFolder("Vacances", "Voyages", "library"), "rename_folder", { path: "Vacances", newName: "Voyages", view: "library" }],
  ["deleteFolders", () => c.deleteFolders(["A", "A/B"], "trash", "library"), "delete_folders", { paths: ["A", "A/B"], destination: "trash", view: "library" }],
  ["systemLabel", () => c.systemLabel(), "system_label", {}],
  ["movePhoto", () => c.movePhoto(5, 3, 8, "person:3"), "move_photo", { mediaId: 5, fromId: 3, toId: 8, view: "person:3" }],
  ["createPersonForMedia", () => c.createPersonForMedia(5), "create_person_for_media", { mediaId: 5 }],
  ["setGroupCover", () => c.setGroupCover(3, 5, "person:3"), "set_group_cover", { personId: 3, mediaId: 5, view: "person:3" }],
  ["exportMedia", () => c.exportMedia([1, 2], true, "/tmp/x"), "export_media", { ids: [1, 2], compressed: true, dest: "/tmp/x" }],
  ["shareMedia", () => c.shareMedia([1], false), "share_media", { ids: [1], compressed: false }],
  ["setEmptyFolderPrompt", () => c.setEmptyFolderPrompt(false, "library"), "set_empty_folder_prompt", { ask: false, view: "library" }],
  ["setBackup", () => c.setBackup("/b", true, "library"), "set_backup", { path: "/b", mirror: true, view: "library" }],
  ["runBackup", () => c.runBackup(), "run_backup", {}],
  ["folderTally", () => c.folderTally(["A"]), "folder_tally", { paths: ["A"] }],
  ["repairLibrary", () => c.repairLibrary(), "repair_library", {}],
  ["rescanFaces", () => c.rescanFaces(true), "rescan_faces", { keep: true }],
  ["listDuplicates", () => c.listDuplicates(), "list_duplicates", {}],
  ["applyDuplicates", () => c.applyDuplicates(["keep:1", "extra:4"], "library"), "apply_duplicates", { keys: ["keep:1", "extra:4"], view: "library" }],
  ["setFacesMode", () => c.setFacesMode("pause", "faces"), "set_faces_mode", { mode: "pause", view: "faces" }],
  ["renamePerson", () => c.renamePerson(3, "Anne", "person:3"), "rename_person", { id: 3, name: "Anne", view: "person:3" }],
  ["mergePeople", () => c.mergePeople(3, 8, "faces"), "merge_people", { fromId: 3, intoId: 8, view: "faces" }],
  ["deletePerson", () => c.deletePerson(3, "faces"), "delete_person", { id: 3, view: "faces" }],
  ["setPersonHidden", () => c.setPersonHidden(3, true, "faces"), "set_person_hidden", { id: 3, hidden: true, view: "faces" }],
  ["rejectPhoto", () => c.rejectPhoto(5, 3, "person:3"), "reject_photo", { mediaId: 5, personId: 3, view: "person:3" }],
  ["rejectPhotos", () => c.rejectPhotos([5, 6], 0, "person:0"), "reject_photos", { ids: [5, 6], personId: 0, view: "person:0" }],
  ["otherGroups", () => c.otherGroups([5], 3), "other_groups", { ids: [5], personId: 3 }],
  ["moveToFolder", () => c.moveToFolder([1, 2], "Vacances/Italie", "inbox"), "move_to_folder", { ids: [1, 2], folder: "Vacances/Italie", view: "inbox" }],
  ["trashMedia", () => c.trashMedia([1], "library"), "trash_media", { ids: [1], view: "library" }],
  ["restoreMedia", () => c.restoreMedia([1], "trash"), "restore_media", { ids: [1], view: "trash" }],
  ["deleteForever", () => c.deleteForever([1], "trash"), "delete_forever", { ids: [1], view: "trash" }],
  ["emptyTrash", () => c.emptyTrash("trash"), "empty_trash", { view: "trash" }],
  ["setThumbPx", () => c.setThumbPx(140), "set_thumb_px", { px: 140 }],
  ["setLibraryPath", () => c.setLibraryPath("/srv/Photos"), "set_library_path", { path: "/srv/Photos" }],
  ["requestThumbs", () => c.requestThumbs([9, 3]), "request_thumbs", { ids: [9, 3] }],
  ["previewFile", () => c.previewFile(11), "preview_file", { id: 11 }],
  ["checkForUpdates", () => c.checkForUpdates(), "check_for_updates", {}],
  ["applyUpdateAndRestart", () => c.applyUpdateAndRestart("https://x/y.msi"), "apply_update_and_restart", { msiUrl: "https://x/y.msi" }],
  ["taskControl", () => c.taskControl("import", "cancel"), "task_control", { id: "import", action: "cancel" }],
];

describe("command wrappers", () => {
  it.each(cases)("%s", async (_name, call, command, args) => {
    const calls = record();
    await call();
    expect(calls).toEqual([{ name: command, args }]);
    // Compared as JSON text too: a null parent is sent, not left out.
    expect(JSON.stringify(calls[0].args)).toBe(JSON.stringify(args));
  });

  it("covers the 44 commands the interface calls, and not the three it never calls", () => {
    const names = new Set(cases.map((k) => k[2]));
    expect(names.size).toBe(44);
    for (const never of ["delete_folder", "ensure_thumbs", "prewarm_thumbs"]) expect(names.has(never)).toBe(false);
    expect(Object.keys(c)).toHaveLength(44);
  });

  it("passes a failure on unchanged", async () => {
    installTransport({
      kind: "browser",
      invoke: () => Promise.reject("Un import est déjà en cours."),
      fileUrl: (p) => p,
      watch: () => undefined,
    });
    await expect(c.importFolder("/x")).rejects.toBe("Un import est déjà en cours.");
  });
});

describe("viewKeyOf", () => {
  it.each([
    [{ type: "library" }, "library"],
    [{ type: "inbox" }, "inbox"],
    [{ type: "trash" }, "trash"],
    [{ type: "faces" }, "faces"],
    [{ type: "duplicates" }, "duplicates"],
    [{ type: "folder", name: "Vacances/Italie" }, "folder:Vacances/Italie"],
    [{ type: "person", name: "Sans correspondance", id: 0 }, "person:0"],
    [{ type: "person", name: "Anne", id: 42 }, "person:42"],
  ] as const)("%j", (view, key) => {
    expect(viewKeyOf(view)).toBe(key);
  });
});

describe("event adapters", () => {
  it.each([
    [{ count: 3 }, 3],
    [{ count: null }, 0],
    [{}, 0],
    [null, 0],
  ])("duplicates-found %j", (payload, count) => {
    expect(duplicateCountOf(payload)).toBe(count);
  });

  it("task-progress passes the list itself", () => {
    const tasks = [{ id: "import", label: "Import", done: 1, total: 4, ratio: 0.25, paused: false }];
    expect(taskListOf({ tasks })).toBe(tasks);
    expect(taskListOf({})).toEqual([]);
  });
});
