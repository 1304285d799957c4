/*
 * Gathers what the interface needs for its first screen and writes it as one JSON object. The
 * view's key comes from the environment, then the snapshot is made, and after it the settings, the
 * last import and the pending notices are read. build_bootstrap and write_bootstrap_json keep the
 * snapshot as a record in between, while bootstrap_json gets it as text at once; both ways end in
 * write_bootstrap, which fixes the members and their order. Reading the notices uses them up: the
 * file is deleted and the full-disk flag cleared.
 */
#include "commands/records/bootstrap.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalog/import_records.h"
#include "commands/records/snapshot_json.h"
#include "commands/records/view_json.h"
#include "core/feedback_site.h"
#include "core/state.h"
#include "core/views/snapshot_builder.h"
#include "faces/face_models.h"
#include "platform/env.h"
#include "platform/utf8.h"
#include "version.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoticeFile = "mirrelda-update-notice.txt";

constexpr const char* kDiskFullNotice =
    "Le disque est plein : Mirelda ne peut plus rien y enregistrer. "
    "Videz la corbeille ou libérez de la place sur ce disque.";

// Reads and deletes the notice file; none when it cannot be read (it then stays).
std::optional<std::string> take_notice_text() {
    fs::path file = platform::temp_dir() / kNoticeFile;
    std::error_code ec;
    // With the error_code form a missing file gives false and throws nothing.
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the failure bit on `text`, not the bad bit on `in`, so it passes as ""
    // and is deleted; update_notice_for then finds no number in it.
    if (in.bad() || !platform::is_valid_utf8(text.str())) return std::nullopt;
    // Closed before the removal, as Windows does not delete a file still held open by this stream.
    in.close();
    fs::remove(file, ec);  // a notice that cannot be deleted may show again; nothing worse
    return text.str();
}

}  // namespace

std::optional<std::string> update_notice_for(const std::string& raw) {
    std::string text = platform::trim_unicode_space(raw);
    std::string_view digits = text;
    // from_chars takes a minus but no plus, so one plus is dropped by hand: "+1603" is read as
    // 1603.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int32_t code = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    // The whole text must be one number: "12 34" stops at the space and "99999999999" does not fit
    // 32 bits, so both give none. The empty test also keeps digits.front() below valid.
    if (digits.empty() || err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // "+-5" has lost its plus above and was read as -5; two signs are refused here.
    if (!text.empty() && text.front() == '+' && digits.front() == '-') return std::nullopt;
    if (code == 0 || code == 1641 || code == 3010) return std::nullopt;
    if (code == 1223 || code == 1602) {
        return std::string(
            "Mise à jour annulée : l\u2019autorisation d\u2019administrateur n\u2019a pas été donnée. "
            "Mirelda reste sur cette version.");
    }
    return fmt::format("L\u2019installation a échoué (code {}). Mirelda n\u2019a pas changé de version.",
                       code);
}

std::pair<std::string, std::string> open_view_from_environment() {
    auto value = platform::env_var("MIRELDA_OPEN");
    if (!value || !platform::is_valid_utf8(*value)) return {"library", ""};
    std::string open = platform::trim_unicode_space(*value);
    // " trash " gives {"trash", "trash"}, but "faces" gives {"library", "faces"}: the snapshot
    // falls back to the library and openView still carries the word.
    std::string key = (open == "inbox" || open == "trash") ? open : "library";
    return {key, open};
}

std::optional<std::string> load_last_import_json(const std::string& library_path) {
    auto summary = load_last_import(std::filesystem::path(library_path));
    if (!summary) return std::nullopt;
    return import_summary_compact(*summary);
}

namespace {

// Everything of the Bootstrap but its snapshot; taken once the snapshot is
// made, since it takes the notice file and the full-disk flag.
void fill_bootstrap(const platform::AppHandle& app, std::string open, Bootstrap& b) {
    b.openView = std::move(open);
    // Held to the end of the function, so the path, the thumbnail size and the face mode come from
    // the same settings.
    auto settings = app_state(app).settings.lock();
    b.libraryPath = settings->libraryPath;
    b.thumbPx = settings->thumbPx;
    b.version = std::string(kVersion);
    b.lastImportJson = load_last_import_json(settings->libraryPath);
    // The file is used up even when its code gives no notice, as 0 does.
    if (auto text = take_notice_text()) b.updateNotice = update_notice_for(*text);
    // The interface's one line of notices about the start carries the full disk too.
    if (app_state(app).diskFull.exchange(false)) {
        b.updateNotice =
            b.updateNotice ? *b.updateNotice + " " + kDiskFullNotice : std::string(kDiskFullNotice);
    }
    b.facesMode = settings->faces;
    b.recogniser = std::string(built_in_recogniser().name);
    b.feedbackSite = feedback_site();
}

// The record with its snapshot as a record, or as JSON text already written.
template <typename SnapshotValue>
Result<std::string> write_bootstrap(const Bootstrap& b, const SnapshotValue& snapshot,
                                    std::size_t snapshot_size) {
    std::string text;
    text.reserve(snapshot_size + 1024 + (b.lastImportJson ? b.lastImportJson->size() : 0));
    JsonWriter out(text);
    // The summary's own compact text; one that does not read as JSON is none.
    std::optional<RawJson> last_import;
    // The summary goes into the reply unescaped, so a broken one would spoil the whole object; it
    // becomes null instead.
    if (b.lastImportJson && nlohmann::json::accept(*b.lastImportJson))
        last_import = RawJson{*b.lastImportJson};
    out.begin_object();
    out.members("libraryPath", b.libraryPath, "thumbPx", b.thumbPx, "version", b.version, "snapshot",
                snapshot, "lastImport", last_import, "updateNotice", b.updateNotice, "openView", b.openView,
                "facesMode", b.facesMode, "recogniser", b.recogniser);
    if (!b.feedbackSite.empty()) out.members("feedbackSite", b.feedbackSite);
    out.end_object();
    // Looked at once, at the end: the writer puts null for a text it cannot write and goes on.
    if (out.error()) return *out.error();
    return text;
}

}  // namespace

Result<Bootstrap> build_bootstrap(const platform::AppHandle& app) {
    auto [key, open] = open_view_from_environment();
    Bootstrap b;
    // A failure returns from here, before fill_bootstrap, so the notice file and the flag are left
    // for a later call.
    b.snapshot = TRY(build_snapshot(app, key));
    fill_bootstrap(app, std::move(open), b);
    return b;
}

Result<std::string> write_bootstrap_json(const Bootstrap& b) {
    return write_bootstrap(b, b.snapshot, snapshot_json_size(b.snapshot));
}

Result<std::string> bootstrap_json(const platform::AppHandle& app) {
    auto [key, open] = open_view_from_environment();
    std::string snapshot = TRY(view_snapshot_json(app_state(app), key));
    Bootstrap b;
    fill_bootstrap(app, std::move(open), b);
    return write_bootstrap(b, RawJson{snapshot}, snapshot.size());
}

}  // namespace mirelda
