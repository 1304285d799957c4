// The application's fixed configuration: identity, version, the main window
// and the embedded interface files.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/window.h"

namespace mirelda::shell {

inline constexpr std::string_view kVersion = "0.3.0";
inline constexpr std::string_view kProductName = "Mirelda";

struct EmbeddedAsset {
    std::string_view path;
    std::string_view bytes;
};

// The embedded interface files; read-only data of the program.
struct EmbeddedAssetTable {
    const EmbeddedAsset* files = nullptr;
    std::size_t count = 0;
};

EmbeddedAssetTable embedded_asset_table();
platform::AppContext build_app_context(EmbeddedAssetTable table);
platform::AppContext make_app_context(EmbeddedAssetTable table);

}  // namespace mirelda::shell
