// The share of selected media: the items copied into a fresh sub-folder of
// the share folder `Mirelda-partage` in the program's private temporary
// folder (as they are, or as smaller JPEG copies), sub-folders older than six
// hours swept first, then the copies handed to the desktop's share on the
// main thread (platform/share_sheet.h), whose one answer ends the command.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/share_sheet.h"
#include "platform/window.h"

namespace mirelda {

// Where a share meets the desktop: the calling window, the main thread and
// the program that opens a folder when no file manager shows the files.
struct ShareDesk {
    std::function<Result<void>()> window;
    std::function<Result<void>(std::function<void()>)> on_main_thread;
    platform::FolderOpener open_folder;
};
// The window layer's own (its window and main loop) with GIO's opener.
ShareDesk window_layer_desk(const platform::AppHandle& app);

// temp_dir()/Mirelda-partage.
std::filesystem::path share_folder();

// Removes every sub-folder (a real folder, never a link or a file) of
// `folder` whose last write lies more than 21,600 whole seconds before
// `now`; one in the future stays.  Removals never follow a link; failures
// are passed over, and a folder that cannot be listed is left alone.
void sweep_share_folder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

// The regular files of `folder` (links followed) without those whose
// extension is exactly "part", sorted by their names' bytes; an Io error
// when the folder cannot be listed.
Result<std::vector<std::filesystem::path>> share_folder_files(const std::filesystem::path& folder);

// "Partager une photo" for 1, else "Partager {n} fichiers".
std::string share_title(std::uint32_t count);

// The whole share: the number of files copied, or its failure texts
// ("Fenêtre introuvable : {}" at once, before anything is copied, where
// there is no window, then "Aucun fichier à partager.", "Partage
// impossible : {}", "Gestionnaire de fichiers indisponible : {}", "Partage
// impossible.").  Blocks until the desktop has answered: never on the main
// thread.
Result<std::uint32_t> share_media_files(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                        bool compressed, const ShareDesk& desk);

}  // namespace mirelda
