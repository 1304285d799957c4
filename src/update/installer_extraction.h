// The first stage of installing an update, in memory: recognising what was
// downloaded (a Debian package, bare or inside a ZIP archive) and, for an
// archive, taking out its first entry whose name ends in ".deb".  Reads and
// writes no file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda::update {

// The installer's extension, compared without ASCII case.
inline constexpr std::string_view kInstallerExtension = ".deb";

enum class DownloadKind { NotRecognised, ZipArchive, DebianPackage };

// A ZIP archive begins with a local header or, when empty, with its end
// record; a Debian package is an `ar` archive ("!<arch>\n") whose first
// member is `debian-binary`.
DownloadKind recognise_download(std::span<const std::uint8_t> download);

// The installer's bytes (never empty), or the French failure.  `max_bytes`
// bounds what an archive's entry may inflate to.
Result<std::string> extract_installer(std::span<const std::uint8_t> download, std::size_t max_bytes);

}  // namespace mirelda::update
