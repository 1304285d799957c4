/*
 * Serves local files over loopback HTTP in two stages. On the server's loop thread a request is
 * judged by its head: method, Host, then the secret in its path. An admitted one becomes a job on
 * a small thread pool, which asks for the current root, builds the file response and answers
 * through the exchange. Both stages read one shared Site without a lock, and listen() fills in its
 * secret and host, so it must succeed before start().
 */
#include "platform/browser/media_route.h"

#include <string_view>
#include <utility>

#include "platform/browser/file_route.h"
#include "platform/browser/session.h"
#include "platform/random_token.h"
#include "platform/runtime.h"

namespace mirelda::platform {

namespace {

// A player asks for a few ranges at once; opening a file is quick.
constexpr std::size_t kFileThreads = 4;

http::Response refused(int status) {
    http::Response r = http::text_response(status, std::string(http::reason_phrase(status)));
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

}  // namespace

struct MediaRoute::Site {
    Root root;
    std::vector<PrivateFolder> private_folders;
    std::string secret;
    std::string host;  // "127.0.0.1:P"

    // The percent-encoded path after "/<secret>/", or none when the target
    // does not begin with the secret.
    std::optional<std::string_view> encoded_path(std::string_view path) const {
        // An empty secret, as before listen(), matches nothing. The size test also keeps the index
        // of the second slash in range. With secret "ab", "/ab/x" gives "x" and "/ab/" gives an
        // empty view, not none.
        if (secret.empty() || path.size() < secret.size() + 2 || path[0] != '/' ||
            path[secret.size() + 1] != '/')
            return std::nullopt;
        if (!same_secret(std::string(path.substr(1, secret.size())), secret)) return std::nullopt;
        return path.substr(secret.size() + 2);
    }
};

MediaRoute::MediaRoute(Root root, std::vector<PrivateFolder> private_folders, http::Limits limits)
    : site_(std::make_shared<Site>()),
      files_(std::make_unique<ThreadPool>("mirelda-media", 0, kFileThreads)) {
    site_->root = std::move(root);
    site_->private_folders = std::move(private_folders);
    std::shared_ptr<const Site> site = site_;
    // The loop that calls the handler ends before the pool does.
    ThreadPool* files = files_.get();
    server_ = std::make_unique<http::Server>(
        limits,
        [site](const http::RequestHead& head) -> std::optional<http::Response> {
            if (head.method != "GET" && head.method != "HEAD") return refused(405);
            // Another Host is a page that had a name of its own resolve here.
            if (head.header_count("Host") != 1 || head.header("Host") != site->host) return refused(403);
            if (!site->encoded_path(target_path(head.target))) return refused(403);
            return std::nullopt;
        },
        [site, files](const http::Request& request, const std::shared_ptr<http::Exchange>& exchange) {
            std::string path = target_path(request.head.target);
            std::string range = request.head.header("Range").value_or("");
            auto queued = files->submit([site, path = std::move(path), range = std::move(range), exchange] {
                // The view points into this job's own copy of the path, so it stays valid until
                // the response is built.
                auto encoded = site->encoded_path(path);
                if (!encoded) return exchange->respond(refused(403));
                std::optional<std::string> root;
                // Calling an empty std::function would throw; without one, root stays none.
                if (site->root) root = site->root();
                exchange->respond(http::local_file_response(root, site->private_folders, *encoded, range));
            });
            // The job captured a copy of the exchange, so this one can still answer when the pool
            // takes no job.
            if (!queued.ok()) exchange->respond(http::text_response(500, error_text(queued.error())));
        });
}

MediaRoute::~MediaRoute() {
    stop();
}

Result<void> MediaRoute::listen() {
    site_->secret = TRY(random_hex(16));
    TRY(server_->listen_loopback());
    // The port is known only once listening has succeeded.
    site_->host = "127.0.0.1:" + std::to_string(server_->port());
    return {};
}

Result<void> MediaRoute::start() {
    return server_->start();
}

void MediaRoute::stop() {
    if (server_) server_->stop();
}

std::string MediaRoute::origin() const {
    return server_origin(server_->port());
}

std::string MediaRoute::base() const {
    return origin() + "/" + site_->secret + "/";
}

http::Limits MediaRoute::media_limits() {
    http::Limits limits;
    limits.max_body = 0;
    return limits;
}

}  // namespace mirelda::platform
