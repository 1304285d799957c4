// The application's fixed configuration, built once at start-up and handed
// to the window layer: identity and version, the main window, what the page
// may call of the window layer, the local-file scope (the current library),
// the content-security policy, the plug-in settings, the package record, the
// window icon and the embedded interface files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"
#include "shell/embedded_assets.h"
#include "version.h"

namespace mirelda::shell {

inline constexpr std::string_view kProductName = "Mirelda";
inline constexpr std::string_view kIdentifier = "com.brokvale.mirrelda";
inline constexpr std::string_view kUpdateManifestPath = "/mirrelda/latest.json";

platform::AppContext build_app_context(EmbeddedAssetTable table);
platform::AppContext make_app_context(EmbeddedAssetTable table);

// The window-layer operations the page may call: the four it uses.
platform::UiCapability ui_capability();

// The page's policy: scripts, styles and connections from its own origin
// (`app_source`), images and media also from the local-file scheme
// (`file_source`) and images from data: addresses, and requests to the
// feedback form's site when one is set (core/feedback_site.h).
std::string content_security_policy(std::string_view app_source, std::string_view file_source,
                                    std::string_view feedback_site);

// The folder the local-file scheme serves: the library of the settings in force.
std::optional<std::string> local_file_root(const platform::AppHandle& app);
// What the local-file scheme serves of the library's data folder.
std::vector<platform::PrivateFolder> private_library_folders();

}  // namespace mirelda::shell
