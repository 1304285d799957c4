// The library's folder layout and the path helpers every module uses: the
// folders and files below the library root, library-relative paths (the
// "/"-joined texts the catalogue stores) to file paths and back, free file
// names in a folder, the temporary file of a copy, and absolute paths.
// Only ensure_library_layout creates anything; unique_file_path and
// absolute_path look at the disk, and safe_join for links; the rest is path
// arithmetic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda {

// Creates the root, "À trier", ".mirelda" and its thumbs, previews, faces,
// corbeille and import-tmp folders, in that order.  The first folder that
// cannot be created (or exists as something else) gives an Io error.
Result<void> ensure_library_layout(const std::filesystem::path& root);

// Paths of the layout below the root; pure, nothing is created.  The
// catalogue file's path is db::catalog_path (core/db/catalog.h).
//   inbox_dir                "À trier"
//   thumbs_dir, thumb_path   .mirelda/thumbs, .mirelda/thumbs/{id}.jpg
//   previews_dir             .mirelda/previews
//   preview_path             .mirelda/previews/{id}-full.jpg
//   faces_dir                .mirelda/faces (face images and person covers)
//   trash_dir                .mirelda/corbeille
//   import_tmp_dir           .mirelda/import-tmp
//   last_import_path         .mirelda/last-import.json
//   deletable_originals_path .mirelda/deletable-originals.json
std::filesystem::path inbox_dir(const std::filesystem::path& root);
std::filesystem::path thumbs_dir(const std::filesystem::path& root);
std::filesystem::path thumb_path(const std::filesystem::path& root, std::int64_t id);
std::filesystem::path previews_dir(const std::filesystem::path& root);
std::filesystem::path preview_path(const std::filesystem::path& root, std::int64_t id);
std::filesystem::path faces_dir(const std::filesystem::path& root);
std::filesystem::path trash_dir(const std::filesystem::path& root);
std::filesystem::path import_tmp_dir(const std::filesystem::path& root);
std::filesystem::path last_import_path(const std::filesystem::path& root);
std::filesystem::path deletable_originals_path(const std::filesystem::path& root);

// The file path of a library-relative path.  Pieces are split at "/" only (a
// backslash is an ordinary file-name character); empty and "." pieces are
// skipped; a ".." piece, a piece holding a NUL byte, or a path that passes
// through a link below the root (refuse_links_below, which looks at the disk)
// is refused with the Message "Chemin invalide.".
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel);

// safe_join that also tells what lies at the path, from the looks it takes
// anyway: a regular file or a folder there is reached without a link, and
// `found` is file_type::not_found when nothing is there, file_type::none when
// the way could not be examined.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel,
                                        std::filesystem::file_type& found);

// The path safe_join gives, or its refusal of a ".." piece or a piece holding
// a NUL byte, without looking at the disk: for plans, whose paths are looked
// at with safe_join when their turn comes.
Result<std::filesystem::path> join_rel_path(const std::filesystem::path& root, std::string_view rel);

// The library-relative path of a file below the root; none for the root
// itself, for a path outside it (names compared exactly), or with a "..".
std::optional<std::string> library_rel_path(const std::filesystem::path& root,
                                            const std::filesystem::path& path);

// As library_rel_path, without checks: a path outside the root gives all of
// its own components joined with "/"; the root itself gives "".
std::string rel_path_text(const std::filesystem::path& root, const std::filesystem::path& path);

// The UTF-8 text of one component (invalid bytes become U+FFFD).
std::string component_text(const std::filesystem::path& component);

// The temporary file of a copy into `target`: its name followed by ".part",
// beside it; "fichier.part" inside `target` when it has no file name.
std::filesystem::path part_file_path(const std::filesystem::path& target);

// A path in `dir` where nothing exists yet: `name` itself, else stem-2.ext up
// to stem-9999.ext, else stem-{process id}.  Creates nothing and reserves
// nothing: the caller writes at once, under the catalogue lock.
std::filesystem::path unique_file_path(const std::filesystem::path& dir, std::string_view name);
// The same, also passing over every path `taken` answers true for.
using NameTaken = std::function<bool(const std::filesystem::path&)>;
std::filesystem::path unique_file_path(const std::filesystem::path& dir, std::string_view name,
                                       const NameTaken& taken);

// The path made absolute against the current folder, then resolved by the
// file system (links and ".." followed) when it exists.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace mirelda
