#include "catalog/import.h"

#include <algorithm>
#include <bit>
#include <string>
#include <system_error>
#include <unordered_set>

#include "core/db/media_rows.h"
#include "core/db/sqlite_error.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/files/walk.h"
#include "core/state.h"
#include "core/tasks.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

const char* const kNotAFolder = "Choisissez un dossier qui contient des photos ou des vidéos.";
const char* const kInsideLibrary =
    "Ce dossier fait partie de la bibliothèque, ou la contient. Choisissez un autre dossier.";

// The components of a path, without the empty ones that doubled or trailing
// separators give.
std::vector<fs::path> components_of(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

bool starts_with(const std::vector<fs::path>& whole, const std::vector<fs::path>& prefix) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

bool is_forbidden(char32_t cp) {
    switch (cp) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    }
}

void emit_progress(const platform::AppHandle& app, std::uint64_t current, const std::string& filename,
                   std::uint64_t total) {
    nlohmann::ordered_json payload;
    payload["current"] = current;
    payload["filename"] = filename;
    payload["total"] = total;
    app.emit("import-progress", payload);
}

}  // namespace

Result<void> check_import_source(const fs::path& root, const fs::path& source) {
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (ec || !fs::is_directory(status)) return AppError::message(kNotAFolder);
    auto library = components_of(absolute_path(root));
    auto folder = components_of(absolute_path(source));
    if (starts_with(library, folder) || starts_with(folder, library))
        return AppError::message(kInsideLibrary);
    return ok();
}

ImportScan scan_import_source(const fs::path& source) {
    ImportScan scan;
    // The source itself was accepted as a folder (a link to one counts).
    std::vector<WalkFailure> unreadable_files;
    scan.unreadable = walk_files(source, [&](const fs::path& file) {
        const std::string name = component_text(file.filename());
        if (!name.empty() && name.front() == '.') {
            ++scan.ignored;
            return;
        }
        Result<std::optional<std::string_view>> kind = read_media_kind(file);
        if (!kind.ok()) {
            // A photo the program may not read is not a file of no interest:
            // the user hears of it as a failure, with the system's reason.
            unreadable_files.push_back(
                {file, std::error_code(kind.error().os_code(), std::system_category())});
        } else if (!kind.value()) {
            ++scan.ignored;
        } else {
            scan.files.push_back(file);
        }
    });
    scan.unreadable.insert(scan.unreadable.end(), unreadable_files.begin(), unreadable_files.end());
    return scan;
}

std::string replace_unfit_name_characters(std::string_view text) {
    std::string clean;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = platform::utf8_decode(text, i, cp);
        if (len == 0) {
            clean += text[i++];  // not UTF-8: the byte stays, like any other character
            continue;
        }
        if (is_forbidden(cp)) {
            clean += '_';
        } else {
            clean.append(text, i, len);
        }
        i += len;
    }
    return clean;
}

std::string import_file_name(const fs::path& file) {
    auto parts = components_of(file);
    if (!file.has_filename() || parts.empty() || parts.back() == ".." || parts.back() == file.root_path()) {
        return "photo.jpg";
    }
    std::string clean =
        platform::trim_unicode_space(replace_unfit_name_characters(component_text(file.filename())));
    while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
    return clean.empty() ? "photo.jpg" : clean;
}

void ImportTally::add_unreadable(const std::vector<WalkFailure>& failures) {
    for (const WalkFailure& failure : failures) add(failure.path, AppError::io(failure.error));
}

void ImportTally::add(const fs::path& file, Result<ImportOutcome> outcome) {
    if (!outcome.ok()) {
        ++failed_;
        if (!detail_) detail_ = error_text(outcome.error());
        return;
    }
    ImportOutcome& o = outcome.value();
    switch (o.kind) {
        case ImportOutcome::Kind::Imported:
            ++imported_;
            ids_.push_back(o.id);
            if (o.thumbnail) thumbnails_.hold(o.id, std::move(*o.thumbnail));
            if (allowed_) deletable_.push_back(file);
            if (o.visual) replace_smaller(file, o.id, *o.visual);
            break;
        case ImportOutcome::Kind::VerifiedDuplicate:
            ++duplicates_;
            if (allowed_) deletable_.push_back(file);
            break;
        case ImportOutcome::Kind::Duplicate:
            ++duplicates_;
            break;
        case ImportOutcome::Kind::VisualDuplicate:
            ++duplicates_;
            ++inferior_;
            break;
    }
}

void ImportTally::replace_smaller(const fs::path& file, std::int64_t id, const VisualHash& visual) {
    std::vector<ImportedPhoto> smaller;
    for (const auto& photo : photos_) {
        if (std::popcount(photo.phash ^ visual.hash) <= kVisualMatchBits && photo.pixels < visual.pixels) {
            smaller.push_back(photo);
        }
    }
    for (const auto& photo : smaller) {
        // A photo that cannot be dropped stays in the library, imported like
        // the others; the larger one comes in beside it.
        if (!drop_inferior_import(root_, db_, photo, ids_, deletable_).ok()) continue;
        if (imported_ > 0) --imported_;
        thumbnails_.forget(photo.id);
        std::erase_if(index_, [&](const VisualIndexEntry& e) { return e.id == photo.id; });
        std::erase_if(photos_, [&](const ImportedPhoto& p) { return p.id == photo.id; });
        ++duplicates_;
        ++inferior_;
    }
    index_.push_back({id, visual.hash, visual.pixels});
    photos_.push_back({file, id, visual.hash, visual.pixels});
}

ImportSummary ImportTally::summary(std::uint32_t examined, std::uint32_t ignored) const {
    ImportSummary s;
    s.imported = imported_;
    s.duplicates = duplicates_;
    s.failed = failed_;
    s.examined = examined;
    s.detail = detail_;
    s.deletable = static_cast<std::uint32_t>(deletable_.size());
    s.canDeleteSources = s.deletable > 0 && allowed_;
    s.inferior = inferior_;
    s.ignored = ignored;
    return s;
}

ImportResult ImportTally::take_result(std::uint32_t examined, std::uint32_t ignored) {
    ImportSummary s = summary(examined, ignored);
    return ImportResult{std::move(ids_), std::move(deletable_), std::move(s), std::move(thumbnails_)};
}

std::uint32_t import_files(ImportTally& tally, const std::vector<fs::path>& files,
                           const BeforeEachFile& before, const VisualHashOf& visual_of,
                           const LookaheadLimits& limits) {
    ImportLookahead ahead(tally.root(), files, visual_of, limits);
    // Copies that ended ahead are looked at in list order.  A photo whose
    // content is neither in the catalogue nor in an earlier file still to be
    // decided will reach the visual test: its decode may start at once.  The
    // guess errs only the other way (a photo of this run replaced by a larger
    // one frees its content again), and such a photo is decoded at its turn.
    std::size_t looked_at = 0;
    std::unordered_multiset<std::string> undecided;  // hashes of copies looked at, not yet decided
    std::vector<char> counted(files.size(), 0);
    auto note = [&](std::size_t index, const CopiedImport& copied, bool may_decode) {
        const bool known = undecided.contains(copied.hash);
        undecided.insert(copied.hash);
        counted[index] = 1;
        if (!may_decode || known || copied.kind != "photo") return;
        auto row = media_by_hash(tally.db(), copied.hash);
        if (row.ok() && !row.value()) ahead.request_visual(index);
    };
    auto look_ahead = [&] {
        while (looked_at < files.size() && ahead.copy_finished(looked_at)) {
            if (const CopiedImport* copied = ahead.finished_copy(looked_at)) note(looked_at, *copied, true);
            ++looked_at;
        }
    };

    std::uint32_t examined = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        const std::string name = import_file_name(file);
        if (before && !before(i, name)) break;
        ++examined;
        ahead.advance_to(i);
        look_ahead();
        Result<CopiedImport> copied = ahead.take_copy(i, look_ahead);
        if (!copied.ok()) {
            tally.add(file, std::move(copied).release_error());
            looked_at = std::max(looked_at, i + 1);
            continue;
        }
        if (looked_at == i) {
            note(i, copied.value(), false);
            ++looked_at;
        }
        const std::string hash = copied.value().hash;
        tally.add(file, finish_import_file(tally.root(), tally.db(), std::move(copied).release_value(),
                                           tally.allowed(), tally.index(), [&](const fs::path&) {
                                               return ahead.take_visual(i, look_ahead);
                                           }));
        if (counted[i]) undecided.erase(undecided.find(hash));
    }
    return examined;
}

Result<ImportResult> run_import(const platform::AppHandle& app, const fs::path& source, bool allowed) {
    AppState& state = app_state(app);
    const fs::path root = state.settings.copy().libraryPath;
    TRY(check_import_source(root, source));
    publish_task(app, TaskInfo{"import", "Import", 0, 0, 0.0, false, false});
    emit_progress(app, 0, "Préparation…", 0);

    ImportResult result;
    {
        auto db = state.catalog.lock();
        auto prepared = [&]() -> Result<VisualIndex> {
            TRY(check_import_source(root, source));
            TRY(ensure_library_layout(root));
            clear_import_tmp(root);
            return load_visual_index(*db);
        }();
        if (!prepared.ok()) {
            end_task(app, "import");
            return std::move(prepared).release_error();
        }
        ImportScan scan = scan_import_source(source);
        ImportTally tally(root, *db, allowed, std::move(prepared).release_value());
        tally.add_unreadable(scan.unreadable);
        const std::uint64_t total = scan.files.size();
        const std::uint32_t examined =
            import_files(tally, scan.files, [&](std::size_t index, const std::string& name) {
                if (!task_checkpoint(app, "import")) return false;
                const std::uint64_t current = index + 1;
                task_progress(app, "import", current, total,
                              static_cast<double>(current) / static_cast<double>(total));
                emit_progress(app, current, name, total);
                return true;
            });
        end_task(app, "import");
        result = tally.take_result(examined, scan.ignored);
    }

    // A disk that filled during the import may leave no room for its records:
    // the import still ends with its summary, and a record that could not be
    // written is removed rather than left half written or from an earlier
    // import (removals never need room; a failed one changes nothing more).
    std::error_code ec;
    if (allowed) {
        if (Result<void> written = write_deletable_originals(root, result.deletable); !written.ok()) {
            if (!db::is_disk_full(written.error())) return written.error();
            fs::remove(deletable_originals_path(root), ec);
            result.deletable.clear();
            result.summary.deletable = 0;
            result.summary.canDeleteSources = false;
        }
    } else {
        // A list left behind names only files verified earlier, and deleting
        // them still asks for each library copy to be verified again.
        fs::remove(deletable_originals_path(root), ec);
    }
    if (Result<void> written = write_import_summary(root, result.summary); !written.ok()) {
        if (!db::is_disk_full(written.error())) return written.error();
        fs::remove(last_import_path(root), ec);
    }
    // After the records, as the thumbnail workers would have written them.
    result.thumbnails.write_all();
    return result;
}

}  // namespace mirelda
