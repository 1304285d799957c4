/*
 * Turns a request path into a list of asset keys, asks the context for each in order, and answers
 * with the first one found. The path is decoded before the keys are built, so the keys hold plain
 * text.
 */
#include "platform/interface_files.h"

#include <array>
#include <utility>

#include "platform/url_text.h"
#include "platform/utf8.h"

namespace mirelda::platform {

namespace {

std::string_view extension_of(std::string_view key) {
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/page" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return key.substr(dot + 1);
}

}  // namespace

std::string interface_content_type(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"json", "application/json"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain"},
    }};
    std::string_view ext = extension_of(key);
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return std::string(type);
    }
    return "application/octet-stream";
}

InterfaceResponse serve_interface_file(const AppContext& context, std::string_view url_path) {
    std::string_view raw = url_path;
    // One slash is dropped, so "/" becomes empty and leads to the index page.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = to_valid_utf8(percent_decode(raw));
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    std::string key = "/" + path;
    // For "/settings/" the keys are "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html".
    const std::array<std::string, 4> tries{key, key + ".html", key + "/index.html", "/index.html"};
    if (context.asset) {
        for (const auto& k : tries) {
            // The type follows the key that was found: "/settings" answered from "/settings.html"
            // is text/html.
            if (auto bytes = context.asset(k)) return {200, interface_content_type(k), std::move(*bytes)};
        }
    }
    // Reached only without an asset source or when even the index page is absent.
    return {500, "text/plain", "asset not found: " + path};
}

}  // namespace mirelda::platform
