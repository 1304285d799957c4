#include "catalog/phone_import.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/files/layout.h"
#include "core/state.h"
#include "core/tasks.h"
#include "platform/env.h"
#include "platform/location_copy.h"
#include "platform/process_id.h"
#include "platform/remove_tree.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

const char* const kTask = "import";

// "mirelda-phone-{pid}-{ms}" in the program's private temporary folder.
Result<fs::path> make_copy_folder() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const fs::path folder =
        platform::temp_dir() / fmt::format("mirelda-phone-{}-{}", platform::current_process_id(), ms);
    // The private folder is made with its own mode first; a failure shows as
    // the failure to make the copy's folder inside it.
    (void)platform::ensure_temp_dir();
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) {
        return AppError::message(
            fmt::format("Impossible de préparer le dossier d'import : {}", error_text(AppError::io(ec))));
    }
    return folder;
}

void remove_copy_folder(const fs::path& folder) {
    // Best effort: a folder left behind holds only copies of the device's files.
    (void)platform::remove_tree_no_follow(folder.parent_path(), {folder.filename()});
}

AppError cancelled_copy() {
    return AppError::message("Copie annulée.");
}

// The folder the user picks, copied into `folder`: the path of the local copy.
Result<fs::path> copy_from_device(const platform::AppHandle& app, const fs::path& folder) {
    using Outcome = platform::FolderChoice::Outcome;
    platform::FolderChoice choice = app.choose_device_folder(std::string(kPhoneChooserTitle));
    switch (choice.outcome) {
        case Outcome::Chosen:
            break;
        case Outcome::Cancelled:
            return AppError::message("Sélection annulée.");
        case Outcome::NoChooser:
            return AppError::message(fmt::format("Impossible d'ouvrir le sélecteur : {}", choice.reason));
        case Outcome::Failed:
            return AppError::message(fmt::format("Sélecteur : {}", choice.reason));
    }
    if (choice.uri.empty()) return AppError::message("Dossier sélectionné illisible : aucun dossier choisi");

    Result<std::string> display = platform::location_display_name(choice.uri);
    if (!display.ok()) return AppError::message(fmt::format("Nom du dossier : {}", display.error()));
    if (!platform::is_valid_utf8(display.value())) {
        return AppError::message("Nom du dossier invalide : suite d'octets UTF-8 invalide");
    }
    const std::string expected = sanitize_folder_name(display.value());

    platform::CopyWatch watch;
    watch.between_files = [&app] { return task_checkpoint(app, kTask); };
    watch.cancelled = [&app] { return is_task_cancelled(app, kTask); };
    platform::LocationCopy copy = platform::copy_location(choice.uri, folder / expected, watch);
    switch (copy.end) {
        case platform::LocationCopy::End::Done:
            break;
        case platform::LocationCopy::End::Cancelled:
            return cancelled_copy();
        case platform::LocationCopy::End::Failed:
            return AppError::message(fmt::format("Copie depuis le téléphone échouée : {}", copy.error));
    }
    // A cancel that came as the last file ended is still the user's wish.
    if (is_task_cancelled(app, kTask)) return cancelled_copy();

    std::error_code ec;
    if (fs::exists(folder / expected, ec)) return folder / expected;
    fs::directory_iterator first(folder, ec);
    if (!ec && first != fs::directory_iterator()) return first->path();
    return AppError::message("La copie USB s'est terminée mais le dossier local est introuvable.");
}

}  // namespace

std::string sanitize_folder_name(std::string_view display_name) {
    std::string clean = platform::trim_unicode_space(replace_unfit_name_characters(display_name));
    // Only dots: white space that their removal uncovers stays.
    while (!clean.empty() && clean.back() == '.') clean.pop_back();
    return clean.empty() ? "telephone" : clean;
}

Result<ImportResult> phone_import_body(const platform::AppHandle& app) {
    AppState& state = app_state(app);
    const fs::path root = state.settings.copy().libraryPath;
    TRY(ensure_library_layout(root));
    const fs::path folder = TRY(make_copy_folder());

    publish_task(app, TaskInfo{kTask, "Import", 0, 0, 0.0, false, false});
    Result<fs::path> local = copy_from_device(app, folder);
    if (!local.ok()) {
        remove_copy_folder(folder);
        end_task(app, kTask);
        return std::move(local).release_error();
    }

    Result<ImportResult> imported = run_import(app, local.value(), /*allowed=*/false);
    remove_copy_folder(folder);
    if (!imported.ok()) {
        // The pipeline ends its task on the failures it meets after taking
        // it over, not on a refused source.
        end_task(app, kTask);
        return std::move(imported).release_error();
    }

    ImportResult result = std::move(imported).release_value();
    result.deletable.clear();
    result.summary.deleteNote = std::string(kPhoneNote);
    result.summary.deletable = 0;
    result.summary.canDeleteSources = false;
    std::error_code ec;
    fs::remove(deletable_originals_path(root), ec);  // none may be offered; a failure changes nothing
    TRY(write_import_summary(root, result.summary));
    return result;
}

}  // namespace mirelda
