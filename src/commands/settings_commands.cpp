// The settings and information commands.
#include "commands/settings_commands.h"

#include <cstddef>
#include <utility>

#include "catalog/scan.h"
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/config.h"
#include "core/files/names.h"
#include "platform/utf8.h"

namespace mirelda {

using namespace platform;

namespace {

// Shell-style value of an os-release line: quoted with " or ' (a backslash
// escapes the next character inside double quotes), or bare.
std::string unquote(std::string_view v) {
    if (v.empty() || (v.front() != '"' && v.front() != '\'')) return std::string(v);
    // Only a value opening with a quote gets here. The copy stops at the matching quote and drops
    // what follows it; a value whose quote never closes is taken to its end. "a\"b" gives a"b,
    // while between single quotes a backslash stays an ordinary character.
    char quote = v.front();
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (c == quote) break;
        // The bound check lets a lone backslash at the very end through as itself, instead of
        // reading past the value.
        if (c == '\\' && quote == '"' && i + 1 < v.size()) c = v[++i];
        out.push_back(c);
    }
    return out;
}

// The system's name and version from os-release: PRETTY_NAME, else NAME with
// VERSION; empty when the text names nothing.
std::string os_name(const std::string& raw) {
    // Repaired before anything else, because the label ends up in a JSON reply and nlohmann
    // refuses to write invalid UTF-8.
    std::string text = to_valid_utf8(raw);
    std::string pretty, name, version;
    std::size_t start = 0;
    // The end is one past the last character, so a last line without a newline is still read:
    // start then becomes size + 1 and the loop stops. A text ending in a newline gives one more,
    // empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim_unicode_space(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // The inner trim brings the quote to the front, where unquote looks for it; the outer one
        // removes spaces that stood inside the quotes.
        std::string value = trim_unicode_space(unquote(trim_unicode_space(line.substr(eq + 1))));
        // A key that appears twice keeps its last value, even when that one is empty.
        if (key == "PRETTY_NAME") pretty = value;
        if (key == "NAME") name = value;
        if (key == "VERSION") version = value;
    }
    if (!pretty.empty()) return pretty;
    if (!name.empty() && !version.empty()) return name + " " + version;
    // VERSION without NAME counts as nothing: the result is empty and the label falls back on the
    // kernel.
    return name;
}

std::string kernel_text(const KernelInfo& k) {
    std::string out;
    for (const std::string* part : {&k.name, &k.release, &k.machine}) {
        std::string p = trim_unicode_space(to_valid_utf8(*part));
        // Blank parts are left out before the separator is added, so no double or leading space
        // appears.
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

// ?1 matches the folder itself and ?2 what lies below it. The slash before the % keeps "Vacances"
// from also counting "Vacances2", and the ESCAPE character has to be the one escape_like writes.
constexpr std::string_view kTallySql =
    "SELECT kind, COUNT(*) FROM media\n"
    "                 WHERE trashed_at IS NULL AND unsorted = 0\n"
    "                   AND (folder = ?1 OR folder LIKE ?2 ESCAPE '\\')\n"
    "                 GROUP BY kind";

}  // namespace

nlohmann::ordered_json folder_tally_json(const FolderTally& tally) {
    nlohmann::ordered_json j;
    j["photos"] = tally.photos;
    j["videos"] = tally.videos;
    return j;
}

std::uint32_t clamp_thumb_px(std::uint32_t px) {
    if (px <= kMinThumbPx) return kMinThumbPx;
    if (px > kMaxThumbPx) return kMaxThumbPx;
    return px;
}

Result<std::uint32_t> store_thumb_px(AppState& state, std::uint32_t px) {
    // Held until the file is written, so two changes at once cannot save their files in the
    // opposite order.
    auto settings = state.settings.lock();
    settings->thumbPx = clamp_thumb_px(px);
    TRY(save_config(*settings));
    // The caller gets the size really kept: a request for 50 answers 120, one for 400 answers 260.
    return settings->thumbPx;
}

Result<void> store_empty_folder_prompt(AppState& state, bool ask) {
    auto settings = state.settings.lock();
    settings->askEmptyFolder = ask;
    return save_config(*settings);
}

Result<FolderTally> tally_folders(db::Connection& db, const std::vector<std::string>& paths) {
    FolderTally tally;
    // Each path is counted on its own and added up, so an item counts twice when both its folder
    // and a parent of that folder are given.
    for (const std::string& path : paths) {
        db::Statement st = TRY(db.prepare_cached(kTallySql));
        TRY(st.bind_all(path, escape_like(path) + "/%"));
        auto rows =
            TRY(st.all_rows([](const db::Statement& row) -> Result<std::pair<std::string, std::int64_t>> {
                // Not in a braced initialiser: a failing TRY there leaks the members built.
                std::string kind = TRY(row.get<std::string>(0));
                std::int64_t count = TRY(row.get<std::int64_t>(1));
                return std::pair{std::move(kind), count};
            }));
        for (const auto& [kind, count] : rows) {
            // Counts wrap as unsigned 32-bit numbers, like the reply's fields.
            auto n = static_cast<std::uint32_t>(count);
            if (kind == "video") {
                tally.videos += n;
            } else {
                // Every kind other than "video" counts as a photo.
                tally.photos += n;
            }
        }
    }
    return tally;
}

std::string system_label_from(const std::optional<std::string>& os_release,
                              const std::optional<KernelInfo>& kernel) {
    std::string os = os_release ? os_name(*os_release) : std::string();
    std::string k = kernel ? kernel_text(*kernel) : std::string();
    if (os.empty() && k.empty()) return std::string(kFallbackSystemLabel);
    if (os.empty()) return k;
    if (k.empty()) return os;
    return os + ", " + k;
}

std::string system_label() {
    return system_label_from(read_os_release(), kernel_info());
}

void set_thumb_px_command(Invocation& inv, const AppHandle& app, SetThumbPxArgs args) {
    auto stored = store_thumb_px(app_state(app), args.get<"px">());
    if (!stored.ok()) return reply_error(inv, stored.error());
    reply_value(inv, stored.value());
}

void set_empty_folder_prompt_command(Invocation& inv, const AppHandle& app, SetEmptyFolderPromptArgs args) {
    // The settings lock is released when the store returns, before the Snapshot is built, which
    // requires that no lock be held.
    reply_view_snapshot(inv, store_empty_folder_prompt(app_state(app), args.get<"ask">()),
                        args.get<"view">());
}

// Uses no window; never fails.
void system_label_command(Invocation& inv) {
    reply_value(inv, system_label());
}

void folder_tally_command(Invocation& inv, const AppHandle& app, FolderTallyArgs args) {
    // The lambda bounds the catalogue lock: it is released once the counts are read, before the
    // reply is written.
    Result<FolderTally> tally = [&] {
        auto catalog = app_state(app).catalog.lock();
        return tally_folders(*catalog, args.get<"paths">());
    }();
    if (!tally.ok()) return reply_error(inv, tally.error());
    reply_value(inv, folder_tally_json(tally.value()));
}

// Replies at once; the scan shows itself in the task list and reports its
// own errors.
void repair_library_command(Invocation& inv, const AppHandle& app) {
    start_library_scan(app, true);
    reply_null(inv);
}

}  // namespace mirelda
