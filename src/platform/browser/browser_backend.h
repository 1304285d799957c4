// The browser window layer: the same core and the same embedded interface
// behind a loopback HTTP server on 127.0.0.1 and a random port, for a
// machine without a display and for the end-to-end tests.  The address with
// its one-time printed token is exchanged for a session cookie; every request
// must carry the server's own Host, no foreign Origin, and the cookie, and is
// refused on its head alone, before any body is read.
//   POST /__mirelda/ipc/<name>        a command: JSON arguments in, {ok, value|error} out
//   GET  /__mirelda/events            server-sent events: {"event": name, "payload": value}
//   GET  /__mirelda/asset/<encoded>   a local file of the library, with byte ranges
//   GET  anything else                the embedded interface files
// Nothing is compressed: the peer is on the same machine, and a Snapshot of
// 100,000 items (13 MB) takes half a minute to compress at brotli's best
// level, against under a second to send as it is.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/browser/http_server.h"
#include "platform/window.h"

namespace mirelda::platform {

struct BrowserOptions {
    // Prints "MIRELDA_URL=<address>" once on the standard output when serving.
    bool print_url = true;
    // Called once with the address when the server accepts requests.
    std::function<void(const std::string& url)> on_url;
    // Time-outs and sizes of the server (the tests shorten them).
    http::Limits limits;
};

std::unique_ptr<WindowBackend> make_browser_backend(BrowserOptions options);

}  // namespace mirelda::platform
