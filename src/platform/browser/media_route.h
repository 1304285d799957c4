// The desktop window's road for videos.  WebKitGTK hands a video's address to
// GStreamer, which reads http but not the window's own asset:// scheme, so
// the window's player gets its files from this loopback HTTP route instead:
// 127.0.0.1 on a port the system chooses, every address under a random
// secret of this run ("http://127.0.0.1:P/<secret>/<encoded path>"), which is
// checked in constant time before anything else.  It answers exactly what the
// asset scheme answers (the same scope, path checks and byte ranges), to GET
// and HEAD only, with no folder listings and no CORS header: the player
// loads a video without CORS, and no other page may read it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/http_server.h"
#include "platform/local_files.h"
#include "platform/result.h"

namespace mirelda::platform {

class ThreadPool;

class MediaRoute {
  public:
    // The folder served at the time of a request (none: everything refused);
    // called on a file thread.
    using Root = std::function<std::optional<std::string>()>;

    MediaRoute(Root root, std::vector<PrivateFolder> private_folders, http::Limits limits = media_limits());
    ~MediaRoute();
    MediaRoute(const MediaRoute&) = delete;
    MediaRoute& operator=(const MediaRoute&) = delete;

    // Draws the secret and listens.
    Result<void> listen();
    // Starts answering (after listen()).
    Result<void> start();
    void stop();

    // "http://127.0.0.1:P", for the page's content-security rules.
    std::string origin() const;
    // "http://127.0.0.1:P/<secret>/": a file's address is this followed by
    // its whole path percent-encoded as one component.
    std::string base() const;

    // Requests carry no body; the rest as the browser mode's server.
    static http::Limits media_limits();

    struct Site;

  private:
    std::shared_ptr<Site> site_;
    // Files are opened and read here, off the server's loop.
    std::unique_ptr<ThreadPool> files_;
    std::unique_ptr<http::Server> server_;
};

}  // namespace mirelda::platform
