// The settings and information commands: the grid's cell size, the
// empty-folder prompt, the system label of the feedback form, the count of
// photos and videos in folders about to be deleted, the repair scan.  The
// bodies are here for the tests; the handlers are in handlers.h.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/state.h"
#include "platform/result.h"
#include "platform/system_info.h"

namespace mirelda {

inline constexpr std::uint32_t kMinThumbPx = 120;
inline constexpr std::uint32_t kMaxThumbPx = 260;

// The label when the system cannot tell what it is.
inline constexpr std::string_view kFallbackSystemLabel = "linux x86_64";

struct FolderTally {
    std::uint32_t photos = 0;
    std::uint32_t videos = 0;
};

nlohmann::ordered_json folder_tally_json(const FolderTally& tally);

std::uint32_t clamp_thumb_px(std::uint32_t px);

// Stores the clamped size and saves the settings under the settings lock.  On
// a failed save the new size stays in memory; the file keeps the old one.
Result<std::uint32_t> store_thumb_px(AppState& state, std::uint32_t px);
// Likewise for askEmptyFolder.
Result<void> store_empty_folder_prompt(AppState& state, bool ask);

// For each path as given: the live, sorted items of that folder and of every
// folder below it.  The caller holds the catalogue lock.
Result<FolderTally> tally_folders(db::Connection& db, const std::vector<std::string>& paths);

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64" from the
// os-release text and the kernel's uname; either part alone when the other is
// missing; kFallbackSystemLabel when neither says anything.
std::string system_label_from(const std::optional<std::string>& os_release,
                              const std::optional<platform::KernelInfo>& kernel);
// The label of the running system.
std::string system_label();

}  // namespace mirelda
