/*
 * Fills in the AppContext that the window layer reads. Fixed values are copied in, while the
 * interface files, the policy and the library folder go in as functions to be called on demand.
 * The library folder is therefore looked up in the application's state at each call, whereas the
 * feedback site is read once, during the build. A version that does not parse panics instead of
 * giving an error result.
 */
#include "shell/app_context.h"

#include <fmt/format.h>

#include <charconv>

#include "core/feedback_site.h"
#include "core/state.h"
#include "platform/panic.h"
#include "update_settings.h"

namespace mirelda::shell {

namespace {

using ojson = nlohmann::ordered_json;

// Steps over `index` dots, then reads up to the next dot or the end. With "1.4.2" and index 1,
// start becomes 2 and end 3, which gives 4.
int version_part(std::string_view text, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('.', start);
        if (start == std::string_view::npos) panic("the program's version is not a semantic version");
        ++start;
    }
    std::size_t end = text.find('.', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    int value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be digits: "2-rc" stops from_chars at the dash, so ptr falls short of
    // the end and the check fails.
    if (ec != std::errc() || ptr != part.data() + part.size() || part.empty()) {
        panic("the program's version is not a semantic version");
    }
    return value;
}

}  // namespace

// The label must equal that of the window declared in build_app_context, since
// admit_window_operation refuses a call from any other.
platform::UiCapability ui_capability() {
    return platform::UiCapability{
        {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open", "plugin:process|restart"},
        "main"};
}

std::string content_security_policy(std::string_view app_source, std::string_view file_source,
                                    std::string_view feedback_site) {
    // When both origins are the same it is listed once. With sources A and F and no feedback site,
    // images get "A F data:", media "A F" and connections "A".
    std::string files =
        file_source == app_source ? std::string(app_source) : fmt::format("{} {}", app_source, file_source);
    std::string connect =
        feedback_site.empty() ? std::string(app_source) : fmt::format("{} {}", app_source, feedback_site);
    return fmt::format(
        "default-src {0}; script-src {0}; style-src {0}; img-src {1} data:; media-src {1}; connect-src {2}; "
        "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
        app_source, files, connect);
}

std::optional<std::string> local_file_root(const platform::AppHandle& app) {
    auto state = app.state<AppState>();
    // No state has been registered yet, so there is no folder to serve.
    if (!state) return std::nullopt;
    return state->settings.copy().libraryPath;
}

std::vector<platform::PrivateFolder> private_library_folders() {
    // The data folder holds the catalogue, its journal and the import
    // records besides what the page shows: thumbnails, previews, face images
    // and covers, and the files in the trash (a trashed photo previews from
    // there).
    return {{".mirelda", {"thumbs", "previews", "faces", "corbeille"}}};
}

platform::AppContext build_app_context(EmbeddedAssetTable table) {
    platform::AppContext ctx;
    ctx.product_name = std::string(kProductName);
    ctx.version = std::string(kVersion);
    ctx.identifier = std::string(kIdentifier);
    // Positional values, in the order of the fields: 1280 × 840 at opening, never below 960 × 640
    // as the declared minimum.
    ctx.windows.push_back(platform::WindowConfig{"main", "index.html", "Mirelda", 1280, 840, 960, 640});
    ctx.local_file_root = local_file_root;
    ctx.local_file_private = private_library_folders();
    ctx.content_security_policy = [site = feedback_site()](std::string_view app, std::string_view files) {
        return content_security_policy(app, files, site);
    };
    ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"};
    ctx.plugin_settings["fs"] = ojson{{"requireLiteralLeadingDot", false}};
    ctx.plugin_settings["updater"] = ojson{{"endpoints", ojson::array({std::string(kUpdateEndpoint)})},
                                           {"pubkey", std::string(kUpdatePublicKey)},
                                           {"windows", ojson{{"installMode", "passive"}}}};
    ctx.icon_png = embedded_window_icon();
    // Also positional: the three version numbers must stay between the name and the authors.
    ctx.package = platform::PackageInfo{std::string(kProductName),
                                        version_part(kVersion, 0),
                                        version_part(kVersion, 1),
                                        version_part(kVersion, 2),
                                        "Brokvale",
                                        "Mirelda : photos et vidéos en local",
                                        "mirrelda"};
    ctx.capability = ui_capability();
    // The table is copied into the function; that copies only a pointer and a count, as the files
    // themselves are constant data.
    ctx.asset = [table](std::string_view key) { return table.get(key); };
    return ctx;
}

platform::AppContext make_app_context(EmbeddedAssetTable table) {
    return build_app_context(table);
}

}  // namespace mirelda::shell
