#include "platform/browser/session.h"

#include <string_view>
#include <vector>

#include "platform/random_token.h"

namespace mirelda::platform {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether any cookie of this name holds the session: cookies are not kept
// apart by port, so a page on another port of this host can set one of the
// same name, which the browser may send first.
bool has_session_cookie(std::string_view header, const std::string& name, const std::string& session) {
    while (!header.empty()) {
        auto semi = header.find(';');
        std::string_view pair = trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name &&
            same_secret(std::string(trim(pair.substr(eq + 1))), session))
            return true;
    }
    return false;
}

struct Query {
    std::optional<std::string> token;
    std::string rest;  // every other parameter, in order
};

Query split_query(std::string_view query) {
    Query q;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part == "token" || part.substr(0, 6) == "token=") {
            q.token = std::string(part.size() > 6 ? part.substr(6) : std::string_view());
            continue;
        }
        if (part.empty()) continue;
        if (!q.rest.empty()) q.rest += '&';
        q.rest += part;
    }
    return q;
}

}  // namespace

std::string server_origin(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string session_cookie_name(int port) {
    return "mirelda_" + std::to_string(port);
}

std::string target_path(const std::string& target) {
    return target.substr(0, target.find('?'));
}

Verdict check_request(const SessionKeys& keys, const RequestFacts& request) {
    Verdict refuse;
    if (request.host != "127.0.0.1:" + std::to_string(keys.port)) return refuse;
    bool reads = request.method == "GET" || request.method == "HEAD";
    if (request.origin) {
        if (*request.origin != server_origin(keys.port)) return refuse;
    } else if (!reads) {
        return refuse;  // browsers name the origin of every other method
    }
    // Another port of the same host is "same-site" and would carry the cookie.
    if (request.fetch_site && *request.fetch_site != "same-origin" && *request.fetch_site != "none")
        return refuse;

    auto q = request.target.find('?');
    Query query = split_query(q == std::string::npos ? std::string_view()
                                                     : std::string_view(request.target).substr(q + 1));
    std::string path = target_path(request.target);
    if (query.token) {
        if (!reads || path.rfind("/__mirelda/", 0) == 0 || !same_secret(*query.token, keys.token))
            return refuse;
        Verdict v;
        v.kind = Verdict::Kind::Exchange;
        // Always the root: the path came from whoever wrote the address
        // ("//elsewhere/" would lead the browser off to another site).
        v.location = query.rest.empty() ? std::string("/") : "/?" + query.rest;
        v.set_cookie =
            session_cookie_name(keys.port) + "=" + keys.session + "; Path=/; HttpOnly; SameSite=Strict";
        return v;
    }
    if (!request.cookie) return refuse;
    if (!has_session_cookie(*request.cookie, session_cookie_name(keys.port), keys.session)) return refuse;
    Verdict allow;
    allow.kind = Verdict::Kind::Allow;
    return allow;
}

}  // namespace mirelda::platform
