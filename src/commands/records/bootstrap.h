// The start-up record the interface draws its first screen from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/views/snapshot.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

struct Bootstrap {
    std::string libraryPath;
    std::uint32_t thumbPx = 0;
    std::string version;
    Snapshot snapshot;
    // The last import's summary as its compact JSON, while it is recent.
    std::optional<std::string> lastImportJson;
    // The update's notice, followed after a start on a full disk by the disk's.
    std::optional<std::string> updateNotice;
    std::string openView;
    std::string facesMode;
    // The name of the face recogniser the program holds, whose credit the
    // settings' about card gives.
    std::string recogniser;
    // The origin the feedback form is sent to; written only when there is one.
    std::string feedbackSite;
};

Result<Bootstrap> build_bootstrap(const platform::AppHandle& app);
Result<std::string> write_bootstrap_json(const Bootstrap& bootstrap);
// Byte for byte write_bootstrap_json(build_bootstrap(app)), with the
// snapshot written as its rows are read (view_snapshot_json).
Result<std::string> bootstrap_json(const platform::AppHandle& app);

// The notice for the installer's exit code read from the notice file; none
// for success and for a text that is not a number.
std::optional<std::string> update_notice_for(const std::string& text);
// The first view's key from MIRELDA_OPEN, and the trimmed value itself.
std::pair<std::string, std::string> open_view_from_environment();

// The summary of the last import while its file is recent; the import records
// are written by the import, which is not part of the program yet.
std::optional<std::string> load_last_import_json(const std::string& library_path);

}  // namespace mirelda
