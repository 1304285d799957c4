// One HTTPS GET through libcurl, as the update client makes it: https only,
// redirects followed only to https, the peer and host always verified
// (against the system's certificate store, or only against `ca_file` when
// one is given), a connect time-out and a low-speed limit, and a cap on the
// body held in memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace mirelda::update {

struct HttpsRequest {
    std::string url;
    std::string accept;
    std::string user_agent;
    // The only certificate authority to trust; empty: the system's store.
    std::string ca_file;
    std::size_t max_body = 0;
    long connect_timeout_seconds = 20;
    // A transfer slower than this many bytes a second for that long stops.
    long low_speed_bytes = 512;
    long low_speed_seconds = 60;
};

struct HttpsResponse {
    long status = 0;
    // Read only for a status from 200 to 299.
    std::string body;
};

// The response, or the transport's error (libcurl's own text).
Result<HttpsResponse> https_get(const HttpsRequest& request);

// The standard reason phrase of an HTTP status ("Not Found"), or
// "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace mirelda::update
