// Imports from a folder or a phone, and what follows an import (its summary,
// the originals that may be deleted).  One import runs at a time: the command
// that finds importRunning set is refused; the admitted one clears it just
// before its reply, whatever the outcome.  After a successful import the new
// items are queued for thumbnails and the face analysis is woken when the
// faces setting is "on".
#include <atomic>
#include <functional>
#include <memory>

#include "catalog/import.h"
#include "catalog/import_followup.h"
#include "catalog/phone_import.h"
#include "catalog/thumb_queue.h"
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/state.h"
#include "faces/face_worker.h"

namespace mirelda {

using namespace platform;

namespace {

// Owned by an admitted import from the moment its exchange set importRunning;
// clears the flag once, at the first release or when dropped.  Made only by
// the command that found the flag clear, so a refused command never clears
// the flag of the import that runs.
class ImportGuard {
  public:
    explicit ImportGuard(AppHandle app) : app_(std::move(app)) {}
    ImportGuard(const ImportGuard&) = delete;
    ImportGuard& operator=(const ImportGuard&) = delete;
    ~ImportGuard() { release(); }
    void release() {
        if (!released_.exchange(true)) app_state(app_).importRunning.store(false);
    }

  private:
    AppHandle app_;
    std::atomic<bool> released_{false};
};

// Wakes the face analysis after an import, only when the setting is exactly
// "on": "pause" and "off" keep a paused or stopped analysis as it is.
void after_import(const AppHandle& app) {
    AppState& state = app_state(app);
    const std::string mode = state.settings.copy().faces;
    if (mode != "on") return;
    state.facesPaused.store(false);
    state.facesStop.store(false);
    start_face_worker(app);
}

using ImportBody = std::function<Result<ImportResult>()>;

// The blocking job of import_folder: the folder's files may be deleted later.
Result<ImportResult> folder_import_body(const AppHandle& app, const std::string& path) {
    return run_import(app, path, /*allowed=*/true);
}

Result<std::string> finish_import(const AppHandle& app, Result<ImportResult> outcome) {
    if (!outcome.ok()) return std::move(outcome).release_error();
    const ImportResult& result = outcome.value();
    if (!result.ids.empty()) request_thumbnails(app, result.ids);
    after_import(app);
    return import_summary_compact(result.summary);
}

// Admits the import or refuses it, then runs `body` on the blocking pool.
// `waiting_text`, when given, goes out as import-progress before the body
// starts (the phone's chooser is about to open).
void run_import_command(Invocation& inv, const AppHandle& app, ImportBody body,
                        const char* waiting_text = nullptr) {
    if (app_state(app).importRunning.exchange(true)) {
        return reply_error(inv, AppError::message("Un import est déjà en cours."));
    }
    auto guard = std::make_shared<ImportGuard>(app);
    if (waiting_text != nullptr) {
        nlohmann::ordered_json payload;
        payload["current"] = 0;
        payload["filename"] = waiting_text;
        payload["total"] = 0;
        app.emit("import-progress", payload);
    }
    reply_from_blocking_pool(
        inv, [app, body = std::move(body)] { return finish_import(app, body()); },
        [guard] { guard->release(); });
}

}  // namespace

void import_folder_command(Invocation& inv, const AppHandle& app, PathArgs args) {
    run_import_command(inv, app,
                       [app, path = std::move(args.get<"path">())] { return folder_import_body(app, path); });
}

void import_phone_command(Invocation& inv, const AppHandle& app) {
    run_import_command(
        inv, app, [app] { return phone_import_body(app); }, "Choisissez un dossier sur le téléphone…");
}

void dismiss_summary_command(Invocation& inv, const AppHandle& app) {
    dismiss_summary_work(app);
    reply_null(inv);
}

void delete_verified_originals_command(Invocation& inv, const AppHandle& app) {
    const OriginalsReport report = delete_verified_originals_work(app);
    nlohmann::ordered_json j;
    j["deleted"] = report.deleted;
    j["skipped"] = report.skipped;
    j["remaining"] = report.remaining;
    reply_value(inv, j);
}

}  // namespace mirelda
