#include "core/files/library_place.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

namespace mirelda {

namespace fs = std::filesystem;

namespace {

const char* const kNoFolder = "Choisissez un dossier.";
const char* const kDiskRoot = "Choisissez un dossier, pas la racine du disque.";
const char* const kSystemFolder = "Choisissez un dossier à vous, pas un dossier du système.";

// The system's own folders: programs, their settings, devices and the
// kernel's views.  A library there would be one of the system's files.
constexpr std::array<std::string_view, 11> kSystemFolders = {"etc",  "usr", "bin",  "sbin", "lib", "lib64",
                                                             "boot", "dev", "proc", "sys",  "run"};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

enum class Place { Folder, DiskRoot, System };

// An absolute path without "." or ".." components, judged by its names.
Place judge(const fs::path& path) {
    std::string first;
    bool any = false;
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (!any) first = part.string();
        any = true;
    }
    if (!any) return Place::DiskRoot;
    const bool system =
        std::find(kSystemFolders.begin(), kSystemFolders.end(), first) != kSystemFolders.end();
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

}  // namespace

bool is_disk_root(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    if (path.empty()) return true;
    return path.size() == 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

Result<fs::path> library_place(std::string_view text) {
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
    const fs::path stored = stored_form(absolute);
    // What exists of the path, with its links followed, is where the library
    // would really lie; a part that cannot be resolved leaves the stored form
    // alone to judge, and the folder's creation reports the cause.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(stored, ec);
    if (ec) resolved = stored;
    for (const fs::path& form : {stored, resolved.lexically_normal()}) {
        switch (judge(form)) {
            case Place::DiskRoot:
                return AppError::message(kDiskRoot);
            case Place::System:
                return AppError::message(kSystemFolder);
            case Place::Folder:
                break;
        }
    }
    return stored;
}

}  // namespace mirelda
