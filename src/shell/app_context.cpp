#include "shell/app_context.h"

#include <string>

namespace mirelda::shell {

EmbeddedAssetTable embedded_asset_table() { return EmbeddedAssetTable{}; }

platform::AppContext build_app_context(EmbeddedAssetTable table) {
    platform::AppContext ctx;
    ctx.product_name = std::string(kProductName);
    ctx.version = std::string(kVersion);
    ctx.identifier = "fr.brokvale.mirelda";
    ctx.windows.push_back(platform::WindowConfig{"main", "index.html", "Mirelda", 1280, 840, 960, 640});
    ctx.asset = [table](std::string_view path) -> std::optional<std::string_view> {
        for (std::size_t i = 0; i < table.count; ++i)
            if (table.files[i].path == path) return table.files[i].bytes;
        return std::nullopt;
    };
    return ctx;
}

platform::AppContext make_app_context(EmbeddedAssetTable table) { return build_app_context(table); }

}  // namespace mirelda::shell
