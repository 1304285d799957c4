// The import pipeline: one run turns the media files below a source folder
// into library files in "À trier" and catalogue rows, under the task
// "import", with the catalogue lock held for the whole loop, and leaves the
// import records behind.  Its pieces (source check, clean-up of import-tmp,
// the walk, the file names, the loop over the files with its tally of
// outcomes) serve the start-up seeding too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/import_lookahead.h"
#include "catalog/import_one.h"
#include "catalog/import_records.h"
#include "catalog/import_thumbs.h"
#include "catalog/temporaries.h"
#include "core/db/connection.h"
#include "core/files/walk.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

struct ImportResult {
    std::vector<std::int64_t> ids;                 // media added and kept, in import order
    std::vector<std::filesystem::path> deletable;  // sources verified to be in the library
    ImportSummary summary;
    // Made from the run's decodes, for the photos kept: written after the
    // records (run_import writes them itself).
    ImportThumbnails thumbnails;
};

// Imports the media below `source`; `allowed` says whether its files may be
// deleted afterwards (they are never touched here).  Takes the settings and
// catalogue locks itself: the caller holds none.  A cancel ends the run
// between two files without error.  A record that finds no room on the disk
// is removed instead of written (then the summary offers no deletion of
// originals), and the run still returns its result.
Result<ImportResult> run_import(const platform::AppHandle& app, const std::filesystem::path& source,
                                bool allowed);

// Refuses a source that is not a readable folder, and one that is, contains
// or lies inside the library, with the texts the user sees.
Result<void> check_import_source(const std::filesystem::path& root, const std::filesystem::path& source);

struct ImportScan {
    std::vector<std::filesystem::path> files;  // media files, in walk order
    std::uint32_t ignored = 0;                 // hidden or non-media files
    // Folders and entries that could not be read, then the files with a
    // media extension that could not be opened or read.
    std::vector<WalkFailure> unreadable;
};

// Walks the source with the one folder walk (core/files/walk.h): depth first,
// in directory-listing order, without following links; system folders are
// skipped with their contents; what cannot be read (a photo without read
// access among them) is listed and passed over.  Never fails.
ImportScan scan_import_source(const std::filesystem::path& source);

// The name a source file takes in "À trier" before the free-name search.
std::string import_file_name(const std::filesystem::path& file);

// Each of " * / : < > ? \ | and every control character (below U+0020 and
// U+007F to U+009F) replaced by "_"; bytes that are not UTF-8 stay.  The
// first step of the names that imports give files and copied folders.
std::string replace_unfit_name_characters(std::string_view text);

// The counts and lists of one run, fed with each file's outcome in order.
class ImportTally {
  public:
    ImportTally(const std::filesystem::path& root, db::Connection& db, bool allowed, VisualIndex index)
        : root_(root), db_(db), allowed_(allowed), index_(std::move(index)), thumbnails_(root) {}

    const std::filesystem::path& root() const { return root_; }
    db::Connection& db() { return db_; }
    bool allowed() const { return allowed_; }
    const VisualIndex& index() const { return index_; }
    // Counts each folder or entry the walk could not read as a failed file,
    // the system's text as its error.
    void add_unreadable(const std::vector<WalkFailure>& failures);
    // Counts the outcome; a larger similar photo replaces the smaller ones of
    // this run imported before it.
    void add(const std::filesystem::path& file, Result<ImportOutcome> outcome);
    ImportSummary summary(std::uint32_t examined, std::uint32_t ignored) const;
    ImportResult take_result(std::uint32_t examined, std::uint32_t ignored);
    const std::vector<std::filesystem::path>& deletable() const { return deletable_; }

  private:
    void replace_smaller(const std::filesystem::path& file, std::int64_t id, const VisualHash& visual);

    std::filesystem::path root_;
    db::Connection& db_;
    bool allowed_;
    VisualIndex index_;
    std::vector<ImportedPhoto> photos_;
    std::vector<std::int64_t> ids_;
    std::vector<std::filesystem::path> deletable_;
    ImportThumbnails thumbnails_;
    std::uint32_t imported_ = 0;
    std::uint32_t duplicates_ = 0;
    std::uint32_t failed_ = 0;
    std::uint32_t inferior_ = 0;
    std::optional<std::string> detail_;
};

// Asked before each file, in order, with its index in the list and its name;
// false ends the run there (that file and the rest are not examined).
using BeforeEachFile = std::function<bool(std::size_t index, const std::string& name)>;

// The loop of an import over the listed files, feeding `tally`: each file is
// decided in list order on the calling thread (duplicate tests, move into
// "À trier", row), which holds the catalogue connection; the copies with
// their content hashes, and the decodes for the visual hash of the photos
// that reach the visual test, run ahead on `limits.threads` other threads.
// `visual_of` gives the visual hashes; when empty, hash_photo_for_import
// gives them with the thumbnails made from the same decodes.  Returns the
// number of files examined.
std::uint32_t import_files(ImportTally& tally, const std::vector<std::filesystem::path>& files,
                           const BeforeEachFile& before, const VisualHashOf& visual_of = {},
                           const LookaheadLimits& limits = default_lookahead_limits());

}  // namespace mirelda
