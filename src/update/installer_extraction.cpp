/*
 * Turns a download held in memory into the bytes of a Debian package. The leading bytes alone
 * decide the path: a bare package is copied whole, a ZIP archive is searched in entry order, and
 * anything else is refused. Only the first entry with the installer's extension counts; if it is
 * empty or unreadable, the search does not go on to a later one.
 */
#include "update/installer_extraction.h"

#include <fmt/format.h>

#include <cstring>

#include "update/zip_reader.h"

namespace mirelda::update {

namespace {

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    // The length test comes first, so memcmp does not read past the end of a short download.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool names_installer(const std::string& name) {
    if (name.size() < kInstallerExtension.size()) return false;
    // Only the tail is lowered, and only its ASCII letters, so "Setup.DEB" matches whatever the
    // locale.
    std::string tail = name.substr(name.size() - kInstallerExtension.size());
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tail == kInstallerExtension;
}

AppError unreadable(const AppError& reader) {
    return AppError::message(fmt::format("Archive de mise à jour illisible : {}", error_text(reader)));
}

}  // namespace

DownloadKind recognise_download(std::span<const std::uint8_t> download) {
    if (download.size() < 4) return DownloadKind::NotRecognised;
    if (begins_with(download, "PK\x03\x04") || begins_with(download, "PK\x05\x06"))
        return DownloadKind::ZipArchive;
    // The ar signature, then the first member's 16-byte name field: GNU ar
    // ends a name with "/", BSD and dpkg-deb pad it with spaces.
    constexpr std::string_view kAr = "!<arch>\n";
    constexpr std::string_view kMember = "debian-binary";
    // 8 signature bytes and 16 name bytes: the subspan below needs at least 24.
    if (begins_with(download, kAr) && download.size() >= kAr.size() + 16) {
        auto name = download.subspan(kAr.size(), 16);
        if (begins_with(name, kMember)) {
            auto after = name.subspan(kMember.size());
            bool padded = true;
            for (std::size_t i = 0; i < after.size(); ++i) {
                char c = static_cast<char>(after[i]);
                // "debian-binary" fills 13 of the 16 bytes, so three remain. "/" followed by two
                // spaces passes, and so do three spaces; a longer name such as "debian-binary2"
                // fails, as does a "/" after a space.
                if (!(c == ' ' || (c == '/' && i == 0))) padded = false;
            }
            if (padded) return DownloadKind::DebianPackage;
        }
    }
    return DownloadKind::NotRecognised;
}

Result<std::string> extract_installer(std::span<const std::uint8_t> download, std::size_t max_bytes) {
    switch (recognise_download(download)) {
        case DownloadKind::NotRecognised:
            return AppError::message("Format d’installeur non reconnu.");
        case DownloadKind::DebianPackage:
            // `max_bytes` plays no part here, since nothing is inflated and the result is as long
            // as the download.
            return std::string(reinterpret_cast<const char*>(download.data()), download.size());
        case DownloadKind::ZipArchive:
            break;
    }
    auto archive = ZipArchive::open(download);
    if (!archive.ok()) return unreadable(archive.error());
    for (std::size_t i = 0; i < archive->entry_count(); ++i) {
        auto entry = archive->open_entry(i);
        // Entries are opened before their names are tested, so one that cannot be opened ahead of
        // the installer fails the whole extraction.
        if (!entry.ok()) return unreadable(entry.error());
        if (!names_installer(entry->name)) continue;
        std::string bytes;
        auto read = read_entry_whole(entry.value(), bytes, max_bytes);
        if (!read.ok()) {
            return AppError::message(
                fmt::format("Lecture de l’installeur impossible : {}", error_text(read.error())));
        }
        // An empty entry is an error of its own, which keeps the promise that a success is never
        // empty.
        if (bytes.empty()) return AppError::message("L’installeur dans l’archive est vide.");
        return bytes;
    }
    return AppError::message("Installeur introuvable dans l’archive.");
}

}  // namespace mirelda::update
