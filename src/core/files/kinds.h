// Media kinds: the accepted extensions and their kind ("photo" or "video"),
// the check of a file's first bytes against its extension, and the names of
// system and tool entries that the folder walks skip.  Only detect_media_kind
// and read_media_kind touch the disk: each reads one block of at most 376 bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda {

// The extension of the path's last component, trimmed and with A-Z lowered;
// "" when there is none (no dot, only a leading dot, "..", or not UTF-8).
std::string lower_extension(const std::filesystem::path& path);

// "photo" or "video" for an accepted lower-case extension, else none.
std::optional<std::string_view> media_kind_for_extension(std::string_view extension);

// The kind of the path's extension when the file's first bytes match that
// extension's signature; none otherwise (also when it cannot be read, or is
// not a regular file reached without a link: platform/read_only_file.h).
std::optional<std::string_view> detect_media_kind(const std::filesystem::path& path);

// The same, telling a file that cannot be opened or read (the system's error
// of the open or the read, an errno value) from one that is not media (none).
// A file without a media extension is not opened and gives none.
Result<std::optional<std::string_view>> read_media_kind(const std::filesystem::path& path);

// True for names the walks skip: a name (trimmed, ASCII lower-cased) that
// begins with "$" or ".", or one of the system and tool folder names.
bool is_system_entry(std::string_view name);

// Signature tests over the first header.size() bytes of a file.
bool is_tiff_header(std::span<const unsigned char> header);
// A file-type box whose major brand begins with one of `brands` (each compared
// over its own length, at most 4 bytes).
bool has_ftyp_brand(std::span<const unsigned char> header, std::initializer_list<std::string_view> brands);
bool is_quicktime_atom(std::span<const unsigned char> header);

}  // namespace mirelda
