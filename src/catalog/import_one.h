// Importing one file: the copy into import-tmp while hashing, the exact and
// visual duplicate tests, the move into "À trier" under a free name and the
// row; and the undoing of a photo of the current run that a larger similar
// one replaces.  The copy touches neither the catalogue nor the library's
// folders and may run ahead on another thread; everything after it runs on
// the thread that has the catalogue connection to itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/import_thumbs.h"
#include "catalog/phash.h"
#include "core/db/connection.h"
#include "core/files/copy.h"
#include "platform/result.h"

namespace mirelda {

struct ImportOutcome {
    enum class Kind {
        Imported,           // in "À trier" and in the catalogue under `id`
        VerifiedDuplicate,  // content there already, its live library copy re-hashes equal
        Duplicate,          // content there already (a trashed row counts)
        VisualDuplicate,    // a similar photo at least as large is in the index
    };
    Kind kind = Kind::Duplicate;
    std::int64_t id = 0;               // Imported only
    std::optional<VisualHash> visual;  // Imported photos whose hash could be computed
    // Imported photos whose thumbnail was made from the decode of their
    // visual hash: the JPEG to write under the id's name.
    std::optional<std::string> thumbnail;
};

// A photo of the current run that has a visual hash.
struct ImportedPhoto {
    std::filesystem::path source;
    std::int64_t id = 0;
    std::uint64_t phash = 0;
    std::uint64_t pixels = 0;
};

// A source file copied into import-tmp with its content hash, not yet looked
// for in the catalogue.  Its temporary copy is deleted with it unless
// finish_import_file moves it into the library.
class CopiedImport {
  public:
    CopiedImport() = default;
    ~CopiedImport();
    CopiedImport(CopiedImport&& other) noexcept;
    CopiedImport& operator=(CopiedImport&& other) noexcept;
    CopiedImport(const CopiedImport&) = delete;
    CopiedImport& operator=(const CopiedImport&) = delete;

    std::filesystem::path source;
    std::string name;            // from import_file_name
    std::string kind;            // "photo" or "video"
    std::int64_t bytes = 0;      // the source's size as read at the start
    std::string taken;           // capture date, read from the source before the copy
    std::string hash;            // content hash of the bytes copied
    std::filesystem::path temp;  // the copy in import-tmp; empty once handed on

  private:
    void remove_temp();
};

// The first steps of an import, up to the copy: the media kind, the size (an
// empty file is refused), the capture date, then the copy through the one
// copy routine into import-tmp ("part-{process id}-{n}"), hashed block by
// block and flushed to the disk before it takes that name.  Reads the source
// once; touches no catalogue.  A failure leaves nothing in import-tmp.
Result<CopiedImport> copy_for_import(const std::filesystem::path& root, const std::filesystem::path& source,
                                     std::string_view name, const CopyCancelTest& cancelled = {});

// Gives the photo's visual hash (visual_hash by default; the pipeline passes
// hashes computed ahead of time, which are the same).
using VisualHashOf = std::function<std::optional<VisualHash>(const std::filesystem::path&)>;
// Gives the photo's visual hash with the thumbnail made from its decode
// (hash_photo_for_import by default; the pipeline passes what it computed
// ahead of time).
using HashedPhotoOf = std::function<HashedPhoto(const std::filesystem::path&)>;
// The hashes of `visual_of` without thumbnails; hash_photo_for_import when empty.
HashedPhotoOf hashed_photo_of(VisualHashOf visual_of);

// The rest of the import of a copied file: the exact duplicate test, the
// visual test (only for a photo without an exact duplicate: `hashed_of` is
// asked for nothing else), the move into "À trier" made durable ("Chemin
// invalide." when the way there passes through a link), the re-hash
// with `allowed` (source deletion), and the row.  After an error nothing of
// this file is left in the library, in import-tmp or in the catalogue.
Result<ImportOutcome> finish_import_file(const std::filesystem::path& root, db::Connection& db,
                                         CopiedImport copied, bool allowed, const VisualIndex& index,
                                         const HashedPhotoOf& hashed_of = {});

// Both halves, one after the other: brings `source` into the library as
// `name` (from import_file_name).  A `visual_of` given makes no thumbnail.
Result<ImportOutcome> import_one_file(const std::filesystem::path& root, db::Connection& db,
                                      const std::filesystem::path& source, std::string_view name,
                                      bool allowed, const VisualIndex& index,
                                      const VisualHashOf& visual_of = {});

// Deletes the photo's row, then its library file, thumbnail and preview, and
// takes its id out of `ids` and its source out of `deletable`.  A catalogue
// error fails the call and leaves the photo whole, row and file.
Result<void> drop_inferior_import(const std::filesystem::path& root, db::Connection& db,
                                  const ImportedPhoto& photo, std::vector<std::int64_t>& ids,
                                  std::vector<std::filesystem::path>& deletable);

}  // namespace mirelda
