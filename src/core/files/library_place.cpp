#include "core/files/library_place.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include "core/files/components.h"
#include "platform/env.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

const char* const kNoFolder = "Choisissez un dossier.";
const char* const kDiskRoot = "Choisissez un dossier, pas la racine du disque.";
const char* const kSystemFolder = "Choisissez un dossier à vous, pas un dossier du système.";
const char* const kHomeFolder = "Choisissez un dossier réservé à la sauvegarde, pas votre dossier personnel.";

// The system's own folders: programs, their settings, devices and the
// kernel's views.  A library there would be one of the system's files.
constexpr std::array<std::string_view, 11> kSystemFolders = {"etc",  "usr", "bin",  "sbin", "lib", "lib64",
                                                             "boot", "dev", "proc", "sys",  "run"};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the desktop mounts removable drives below /run: a backup on a USB
// disk lies there.
constexpr std::string_view kRunFolder = "run";
constexpr std::string_view kDrivesBelowRun = "media";

enum class Place { Folder, DiskRoot, System };
enum class Drives { Refused, Accepted };

// An absolute path without "." or ".." components, judged by its names.
Place judge(const fs::path& path, Drives drives_below_run) {
    std::vector<std::string> names;
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        names.push_back(part.string());
        if (names.size() == 2) break;
    }
    if (names.empty()) return Place::DiskRoot;
    if (drives_below_run == Drives::Accepted && names.size() == 2 && names[0] == kRunFolder &&
        names[1] == kDrivesBelowRun)
        return Place::Folder;
    const bool system =
        std::find(kSystemFolders.begin(), kSystemFolders.end(), names[0]) != kSystemFolders.end();
    return system ? Place::System : Place::Folder;
}

bool has_parent_step(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The absolute path as stored: "." and doubled separators dropped, ".."
// resolved the way the system resolves it (a link's parent is the parent of
// where it leads), no trailing separator.
fs::path stored_form(const fs::path& absolute) {
    fs::path out = absolute.lexically_normal();
    if (has_parent_step(absolute)) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(absolute, ec);
        if (!ec) out = resolved.lexically_normal();
    }
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

// The place named by `text`: its stored form, and the same with every link
// that exists resolved (where a folder would really lie), or the refusal of
// either form.
struct Forms {
    fs::path stored;
    fs::path resolved;
};

Result<Forms> judged_forms(std::string_view text, Drives drives_below_run) {
    if (text.empty()) return AppError::message(kNoFolder);
    // Judged as text first: on Linux "C:" is an ordinary relative name.
    if (is_disk_root(text)) return AppError::message(kDiskRoot);
    fs::path absolute{std::string(text)};
    if (!absolute.is_absolute()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec) return AppError::io(ec);
        absolute = cwd / absolute;
    }
    Forms forms;
    forms.stored = stored_form(absolute);
    // What exists of the path, with its links followed, is where the folder
    // would really lie; a part that cannot be resolved leaves the stored form
    // alone to judge, and the folder's creation reports the cause.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(forms.stored, ec);
    forms.resolved = ec ? forms.stored : resolved.lexically_normal();
    for (const fs::path& form : {forms.stored, forms.resolved}) {
        switch (judge(form, drives_below_run)) {
            case Place::DiskRoot:
                return AppError::message(kDiskRoot);
            case Place::System:
                return AppError::message(kSystemFolder);
            case Place::Folder:
                break;
        }
    }
    return forms;
}

}  // namespace

bool is_disk_root(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    if (path.empty()) return true;
    return path.size() == 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

Result<fs::path> library_place(std::string_view text) {
    return TRY(judged_forms(text, Drives::Refused)).stored;
}

Result<void> backup_place(std::string_view text) {
    const Forms forms = TRY(judged_forms(text, Drives::Accepted));
    const fs::path home = platform::home_dir();
    // Without a home folder of its own the process has none to protect.
    if (!home.is_absolute()) return ok();
    std::error_code ec;
    fs::path home_resolved = fs::weakly_canonical(home, ec);
    if (ec) home_resolved = home;
    for (const fs::path& form : {forms.stored, forms.resolved}) {
        for (const fs::path& own : {stored_form(home), home_resolved.lexically_normal()}) {
            if (components_below(form, own)) return AppError::message(kHomeFolder);
        }
    }
    return ok();
}

}  // namespace mirelda
