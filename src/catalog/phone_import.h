// The import of a folder picked on a phone or another portable device: the
// user picks it in the window layer's chooser (a gvfs location, MTP for a
// phone), GIO copies it into a fresh private temporary folder on the local
// disk, the ordinary pipeline imports that copy (never offering to delete the
// sources, which a copy cannot vouch for), and the copy is removed.
//
// The task "import" stands from the chooser on: during the copy its pause
// holds the copy between two files and its cancel stops the copy ("Copie
// annulée."), as the shell's progress window does elsewhere; the pipeline
// then takes the task over.
#pragma once

#include <string>
#include <string_view>

#include "catalog/import.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// The summary's note on why the originals cannot be deleted from the device.
inline constexpr std::string_view kPhoneNote =
    "Sur un téléphone, Mirelda copie d'abord le dossier choisi. Le lien vers chaque photo de l'appareil "
    "ne tient pas après cette copie, donc Mirelda ne peut pas les effacer de façon fiable. L'option est "
    "désactivée : supprimez-les sur le téléphone si vous le souhaitez.";

inline constexpr std::string_view kPhoneChooserTitle =
    "Choisir un dossier sur le téléphone (USB) ou un appareil portable";

// The blocking job of import_phone.  The caller holds importRunning and no
// lock.  Cancelling the chooser gives "Sélection annulée.", cancelling the
// copy "Copie annulée."; every failure before the import leaves nothing
// imported and no temporary folder.
Result<ImportResult> phone_import_body(const platform::AppHandle& app);

// The name under which the copy of a folder is looked for, from the folder's
// display name: the characters a file name cannot hold become "_", white
// space is trimmed, then trailing dots; "telephone" when nothing is left.
// Pure.
std::string sanitize_folder_name(std::string_view display_name);

}  // namespace mirelda
