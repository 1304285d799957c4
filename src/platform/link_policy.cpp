/*
 * Sorts a navigation in two steps. A left click meant to open elsewhere goes to the default
 * program if its scheme is on a short list; what remains is followed only in place and on the
 * application's own pages.
 */
#include "platform/link_policy.h"

#include <array>

namespace mirelda::platform {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool opens_with_default_program(std::string_view uri) {
    // The scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(uri[0])) return false;
    std::string scheme;
    for (char c : uri.substr(0, colon)) {
        bool allowed = is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) return false;
        scheme += lower(c);
    }
    constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};
    for (std::string_view s : kSchemes) {
        if (scheme == s) return true;
    }
    return false;
}

LinkDecision decide_link(const LinkNavigation& nav) {
    bool left_click = nav.link_clicked && nav.mouse_button <= 1 && !nav.alt && !nav.meta;
    bool elsewhere = (nav.new_window && nav.target == "_blank") || nav.ctrl || nav.shift;
    if (left_click && elsewhere && opens_with_default_program(nav.uri))
        return LinkDecision::OpenWithDefaultProgram;
    // A Ctrl-click on an application page whose scheme is not listed also lands here, and is
    // followed in place if it asks for no new window.
    if (nav.new_window || !nav.app_uri) return LinkDecision::Refuse;
    return LinkDecision::Follow;
}

}  // namespace mirelda::platform
