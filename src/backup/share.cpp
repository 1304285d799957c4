/*
 * Hands selected media to the desktop by way of a temporary folder. The calling thread checks for
 * a window, sweeps old share folders, exports into a new one named by the current time and lists
 * what arrived there. It then queues the request on the main thread and blocks on a reply channel
 * until the sheet answers or the request is dropped. The copies are not removed here once the
 * share ends: a later share's sweep does that, by age.
 */
#include "backup/share.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "backup/export.h"
#include "platform/env.h"
#include "platform/file_times.h"
#include "platform/remove_tree.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kShareLifeSeconds = 21'600;

// A clock set before 1970 gives 0, so the folder name made from this is always plain digits
// without a minus sign.
std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms > 0 ? ms : 0;
}

}  // namespace

// The lambdas hold their own copy of the handle, so the desk may outlive the reference passed in.
ShareDesk window_layer_desk(const platform::AppHandle& app) {
    return ShareDesk{
        [app] { return app.native_window(); },
        [app](std::function<void()> work) { return app.run_on_main_thread(std::move(work)); },
        platform::default_folder_opener(),
    };
}

fs::path share_folder() {
    return platform::temp_dir() / "Mirelda-partage";
}

void sweep_share_folder(const fs::path& folder, std::chrono::system_clock::time_point now) {
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return;  // nothing to sweep yet
    // Names are gathered first and removed after the loop, so that no removal changes the folder
    // while it is being listed.
    std::vector<fs::path> old;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code entry_ec;
        // The entry's own type is asked for, not its target's: a link to a folder is not a
        // directory here and stays.
        if (!fs::is_directory(entry.symlink_status(entry_ec)) || entry_ec) continue;
        const fs::file_time_type written = entry.last_write_time(entry_ec);
        if (entry_ec) continue;
        const auto at = std::chrono::file_clock::to_sys(written);
        if (now < at) continue;
        // The age is cut to whole seconds before the strict comparison: 21,600.9 seconds counts as
        // 21,600 and stays, 21,601 goes.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - at).count() > kShareLifeSeconds)
            old.push_back(entry.path().filename());
    }
    for (const fs::path& name : old) {
        // What cannot be removed now goes at a later share's sweep.
        (void)platform::remove_tree_no_follow(folder, {name});
    }
}

Result<std::vector<fs::path>> share_folder_files(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return AppError::io(ec);
    std::vector<fs::path> files;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        Result<platform::FileFacts> facts = platform::file_facts(path);
        if (!facts.ok() || !facts->regular) continue;
        const std::string name = path.filename().native();
        const std::size_t dot = name.rfind('.');
        // "a.jpg.part" is left out, while "a.PART" and a file named just ".part" are kept: the
        // match is exact, and a leading dot starts a name, not an extension.
        if (dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "part") == 0)
            continue;
        files.push_back(path);
    }
    // A directory listing comes in no set order; sorting makes the order of the shared files
    // repeatable.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

std::string share_title(std::uint32_t count) {
    if (count == 1) return "Partager une photo";
    return fmt::format("Partager {} fichiers", count);
}

Result<std::uint32_t> share_media_files(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                        bool compressed, const ShareDesk& desk) {
    // Without a window (the browser and headless modes) nothing could show
    // the files: said before anything is copied, so that the interface
    // offers its copy into a folder at once.
    if (Result<void> window = desk.window(); !window.ok())
        return AppError::message(fmt::format("Fenêtre introuvable : {}", error_text(window.error())));
    const fs::path shares = share_folder();
    sweep_share_folder(shares, std::chrono::system_clock::now());
    // The temporary folder is private (mode 0700): the shared files never
    // lie where another user could read or swap them.
    TRY(platform::ensure_temp_dir());
    const fs::path folder =
        shares / std::to_string(milliseconds_since_epoch(std::chrono::system_clock::now()));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return AppError::io(ec);

    // A cancelled export is not an error: it returns the count written so far, and if that is
    // above 0 the share goes on with those files.
    const std::uint32_t count =
        TRY(export_media_files(app, ids, compressed, platform::to_valid_utf8(folder.native())));
    if (count == 0) return AppError::message("Aucun fichier à partager.");
    // The export returns only a count, and it may have changed names to keep them free or to end
    // in ".jpg", so the final paths are read back from the folder.
    const std::vector<fs::path> files = TRY(share_folder_files(folder));
    std::vector<std::string> items = platform::storage_files_for_paths(files);
    if (items.empty()) return AppError::message("Aucun fichier à partager.");

    auto [sender, receiver] = platform::make_share_reply();
    // std::function needs a callable that can be copied; the shared pointer lets copies of the
    // lambda refer to one request, whose contents are moved out when it runs.
    auto request = std::make_shared<platform::ShareRequest>(
        platform::ShareRequest{share_title(count), folder, std::move(items), std::move(sender)});
    Result<void> queued = desk.on_main_thread([request, open_folder = desk.open_folder]() mutable {
        platform::show_share_sheet(std::move(*request), open_folder);
        request.reset();
    });
    // A request the main thread refused goes unrun, closing its channel.
    request.reset();
    if (!queued.ok())
        return AppError::message(fmt::format("Partage impossible : {}", error_text(queued.error())));
    // An empty outcome means the channel closed without an answer. This thread gave up its own
    // reference before waiting, so it cannot itself hold the channel open and block forever.
    std::optional<platform::ShareOutcome> outcome = receiver.wait();
    if (!outcome) return AppError::message("Partage impossible.");
    if (!outcome->shown)
        return AppError::message(fmt::format("Gestionnaire de fichiers indisponible : {}", outcome->text));
    return count;
}

}  // namespace mirelda
