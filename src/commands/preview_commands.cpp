// The file the viewer shows for one media item: its own file when the web
// view shows that format by itself, else its full-size JPEG preview.
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "catalog/previews.h"
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/db/media_rows.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;
using namespace platform;

namespace {

// What the web view shows from the item's own file; every video too.
bool is_native(const std::string& kind, const fs::path& file) {
    static const std::set<std::string, std::less<>> kNative = {"jpg",  "jpeg", "png", "gif", "webp",
                                                               "webm", "mp4",  "mov", "m4v"};
    return kind == "video" || kNative.count(lower_extension(file)) != 0;
}

nlohmann::ordered_json preview_info(const fs::path& file, const std::string& kind, bool native) {
    nlohmann::ordered_json j;
    j["path"] = to_valid_utf8(file.native());
    j["kind"] = kind;
    j["native"] = native;
    return j;
}

Result<nlohmann::ordered_json> preview_of(AppState& state, std::int64_t id) {
    const fs::path root = state.settings.copy().libraryPath;
    Result<std::optional<MediaRow>> read = [&] {
        auto catalog = state.catalog.lock();
        return load_media_row(*catalog, id);
    }();
    if (!read.ok()) return read.error();
    const std::optional<MediaRow>& row = read.value();
    if (!row) return AppError::message("Élément introuvable.");
    // A trashed item previews from its place in the trash.
    const fs::path source = TRY(safe_join(root, row->rel_path));
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return AppError::message("Fichier introuvable sur le disque.");
    if (is_native(row->kind, source)) return preview_info(source, row->kind, true);
    std::optional<fs::path> preview = make_preview(root, id, source);
    if (!preview) return AppError::message("Aperçu indisponible pour ce fichier.");
    return preview_info(*preview, row->kind, false);
}

}  // namespace

void preview_file_command(Invocation& inv, const AppHandle& app, PreviewFileArgs args) {
    Result<nlohmann::ordered_json> info = preview_of(app_state(app), args.get<"id">());
    if (!info.ok()) return reply_error(inv, info.error());
    reply_value(inv, info.value());
}

}  // namespace mirelda
