// Who may talk to the browser mode's server: requests addressed to its own
// Host, from its own origin, carrying the session cookie.  The printed token
// is exchanged once per browser for that cookie (HttpOnly, SameSite=Strict)
// and removed from the address.
#pragma once

#include <optional>
#include <string>

namespace mirelda::platform {

struct SessionKeys {
    std::string token;    // in the printed address
    std::string session;  // in the cookie
    int port = 0;
};

struct RequestFacts {
    std::string method;
    std::string target;  // path and query, as sent
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> fetch_site;  // Sec-Fetch-Site
    std::optional<std::string> cookie;
};

struct Verdict {
    enum class Kind { Allow, Refuse, Exchange } kind = Kind::Refuse;
    std::string location;    // Exchange: the root, with the query less the token
    std::string set_cookie;  // Exchange
};

std::string server_origin(int port);
// The cookie's name carries the port: browsers share cookies between the
// ports of one host.
std::string session_cookie_name(int port);
Verdict check_request(const SessionKeys& keys, const RequestFacts& request);

// The request's path without its query (still percent-encoded).
std::string target_path(const std::string& target);

}  // namespace mirelda::platform
