/*
 * Reduces a configured address to a bare web origin, or to an empty string when a part of it is
 * refused. The text is put in lower case first, so the later checks deal with one case only; then
 * the scheme, port and host are cut off and tested in turn. The result is rebuilt from those
 * checked pieces.
 */
#include "core/feedback_site.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/env.h"

namespace mirelda {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A host name of letters, digits, '-' and '.', or the bracketed loopback
// address of IPv6.
bool valid_host(std::string_view host) {
    if (host == "[::1]") return true;
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '-') return false;
    return std::all_of(host.begin(), host.end(), name_char) && host.find("..") == std::string_view::npos;
}

bool loopback(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::optional<std::string_view> valid_port(std::string_view port) {
    // At most five digits keeps the number at 99999 or below, so it fits before the range test.
    // For "80a" the parse stops at the letter and the end test refuses it.
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned value = 0;
    auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (err != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
        return std::nullopt;
    return port;
}

}  // namespace

std::string feedback_site_from(std::string_view value) {
    std::string text = lower(value);
    std::string_view rest = text;
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string_view scheme;
    for (std::string_view s : {"https://", "http://"}) {
        if (rest.starts_with(s)) scheme = s;
    }
    if (scheme.empty()) return {};
    rest.remove_prefix(scheme.size());
    std::string_view host = rest;
    std::string_view port;
    const std::size_t colon = rest.rfind(':');
    // A ']' after the last colon means that colon is part of the IPv6 address: "[::1]" has no
    // port, while "[::1]:8080" is cut before 8080.
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        host = rest.substr(0, colon);
        auto checked = valid_port(rest.substr(colon + 1));
        if (!checked) return {};
        port = *checked;
    }
    if (!valid_host(host)) return {};
    if (scheme == "http://" && !loopback(host)) return {};
    std::string origin = std::string(scheme) + std::string(host);
    if (!port.empty()) origin += ":" + std::string(port);
    return origin;
}

std::string feedback_site() {
    auto value = platform::env_var("MIRELDA_FEEDBACK_SITE");
    return value ? feedback_site_from(*value) : std::string();
}

}  // namespace mirelda
