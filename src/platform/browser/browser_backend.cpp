// The browser backend: the HTTP server, its routes and its main loop.
#include "platform/browser/browser_backend.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "platform/browser/event_hub.h"
#include "platform/browser/session.h"
#include "platform/interface_files.h"
#include "platform/local_files.h"
#include "platform/main_loop.h"
#include "platform/random_token.h"
#include "platform/restart.h"
#include "platform/url_text.h"
#include "platform/window_ops.h"

namespace mirelda::platform {

namespace {

using json = nlohmann::json;

constexpr std::string_view kIpcPrefix = "/__mirelda/ipc/";
constexpr std::string_view kAssetPrefix = "/__mirelda/asset/";
constexpr std::string_view kEventsPath = "/__mirelda/events";
constexpr std::size_t kServerThreads = 64;
constexpr std::size_t kFileBlock = 256 * 1024;

// The replies the server's threads wait for; closed when the server stops.
struct ReplyBoard {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
};

struct PendingReply {
    bool done = false;
    bool ok = false;
    std::string text;
};

class BoardResponder : public Responder {
  public:
    BoardResponder(std::shared_ptr<ReplyBoard> board, std::shared_ptr<PendingReply> slot)
        : board_(std::move(board)), slot_(std::move(slot)) {}
    ~BoardResponder() override { finish(false, "the command gave no reply"); }
    void resolve(std::string json_text) override { finish(true, std::move(json_text)); }
    void reject(std::string error_text) override { finish(false, std::move(error_text)); }

  private:
    void finish(bool ok, std::string text) {
        std::lock_guard lock(board_->m);
        if (slot_->done) return;
        slot_->done = true;
        slot_->ok = ok;
        slot_->text = std::move(text);
        board_->cv.notify_all();
    }
    std::shared_ptr<ReplyBoard> board_;
    std::shared_ptr<PendingReply> slot_;
};

std::optional<std::string> header(const httplib::Request& req, const char* name) {
    if (!req.has_header(name)) return std::nullopt;
    return req.get_header_value(name);
}

void set_json(httplib::Response& res, const std::string& envelope) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(envelope, "application/json");
}

class BrowserBackend : public WindowBackend {
  public:
    explicit BrowserBackend(BrowserOptions options) : options_(std::move(options)) {}

    std::optional<std::string> build(const AppContext& context, std::shared_ptr<AppShared> shared) override {
        context_ = context;
        shared_ = std::move(shared);
        auto token = random_hex(16);
        auto session = random_hex(16);
        if (!token || !session) return std::string("the system's random generator cannot be read");
        keys_.token = *token;
        keys_.session = *session;
        if (context_.content_security_policy)
            page_policy_ = context_.content_security_policy("'self'", "'self'");

        server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        server_.set_keep_alive_timeout(1);
        server_.set_payload_max_length(64u * 1024 * 1024);
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { on_get(req, res); });
        server_.Post(".*",
                     [this](const httplib::Request& req, httplib::Response& res) { on_post(req, res); });
        int port = server_.bind_to_any_port("127.0.0.1");
        if (port <= 0) return std::string("the local server cannot listen on 127.0.0.1");
        keys_.port = port;
        return std::nullopt;
    }

    int run(const std::function<void()>& ready) override {
        // Requests are served only once the setup hook has registered the state.
        ready();
        listener_ = std::thread([this] {
            server_.listen_after_bind();
            listener_done_.store(true);
        });
        std::string url = server_origin(keys_.port) + "/?token=" + keys_.token;
        if (options_.print_url) {
            std::printf("MIRELDA_URL=%s\n", url.c_str());
            std::fflush(stdout);
        }
        if (options_.on_url) options_.on_url(url);

        int code = loop_.run();
        stop_serving();
        return code;
    }

    void emit(std::string event, std::string payload_json) override {
        loop_.post([this, message = event_message(event, payload_json)] { hub_.publish(message); });
    }

    void exit(int code) override { loop_.quit(code); }

    ~BrowserBackend() override {
        if (listener_.joinable()) stop_serving();
    }

  private:
    void stop_serving() {
        hub_.close();
        {
            std::lock_guard lock(board_->m);
            board_->closed = true;
            board_->cv.notify_all();
        }
        // The server's stop() does nothing until its listener has begun to
        // serve, which a stop signal right after the start can come before.
        while (!listener_done_.load()) {
            if (server_.is_running()) {
                server_.stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (listener_.joinable()) listener_.join();
    }

    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
        RequestFacts facts{req.method,
                           req.target,
                           header(req, "Host"),
                           header(req, "Origin"),
                           header(req, "Sec-Fetch-Site"),
                           header(req, "Cookie")};
        Verdict verdict = check_request(keys_, facts);
        switch (verdict.kind) {
            case Verdict::Kind::Allow:
                return httplib::Server::HandlerResponse::Unhandled;
            case Verdict::Kind::Exchange:
                res.set_header("Set-Cookie", verdict.set_cookie);
                res.set_header("Cache-Control", "no-store");
                res.set_header("Referrer-Policy", "no-referrer");
                res.set_redirect(verdict.location, 302);
                return httplib::Server::HandlerResponse::Handled;
            case Verdict::Kind::Refuse:
                break;
        }
        res.status = 403;
        res.set_content("Forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }

    void on_get(const httplib::Request& req, httplib::Response& res) {
        std::string path = target_path(req.target);
        if (path == kEventsPath) return serve_events(res);
        if (path.rfind(kAssetPrefix, 0) == 0) return serve_file(req, path.substr(kAssetPrefix.size()), res);
        if (path.rfind("/__mirelda/", 0) == 0) {
            res.status = 404;
            return res.set_content("Not Found", "text/plain");
        }
        InterfaceResponse answer = serve_interface_file(context_, path);
        res.status = answer.status;
        res.set_header("Content-Security-Policy", page_policy_);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_content(answer.body, answer.content_type);
    }

    void on_post(const httplib::Request& req, httplib::Response& res) {
        std::string path = target_path(req.target);
        if (path.rfind(kIpcPrefix, 0) != 0) {
            res.status = 404;
            return res.set_content("Not Found", "text/plain");
        }
        std::string name = percent_decode(std::string_view(path).substr(kIpcPrefix.size()));
        std::string body = req.body.empty() ? std::string("{}") : req.body;
        if (is_window_operation(name)) return set_json(res, window_operation(name, body));

        App* app = shared_->app.load();
        if (app == nullptr) return set_json(res, envelope_error("the application is not running"));
        auto slot = std::make_shared<PendingReply>();
        app->deliver(std::move(name), body, std::make_shared<BoardResponder>(board_, slot));
        std::unique_lock lock(board_->m);
        board_->cv.wait(lock, [&] { return slot->done || board_->closed; });
        if (!slot->done) {
            res.status = 503;
            return res.set_content("Stopping", "text/plain");
        }
        set_json(res, slot->ok ? envelope_ok(slot->text) : envelope_error(slot->text));
    }

    std::string window_operation(const std::string& name, const std::string& body) {
        auto admitted = admit_window_operation(context_.capability, name, context_.capability.window_label);
        if (auto* refusal = std::get_if<std::string>(&admitted)) return envelope_error(*refusal);
        json args = json::parse(body, nullptr, false);
        if (args.is_discarded()) args = nullptr;
        auto envelope = [](const OpReply& r) { return r.ok ? envelope_ok(r.text) : envelope_error(r.text); };
        switch (std::get<WindowOp>(admitted)) {
            case WindowOp::Listen:
                return envelope(subscriptions_.listen(args));
            case WindowOp::Unlisten:
                return envelope(subscriptions_.unlisten(args));
            case WindowOp::DialogOpen:
                // A browser page has no way to show the computer's folder chooser.
                return envelope_error("Le choix d'un dossier n'est pas possible dans le navigateur.");
            case WindowOp::Restart:
                loop_.post([this] {
                    hub_.close();
                    server_.stop();
                    std::string reason = restart_process();
                    std::fprintf(stderr, "restart failed: %s\n", reason.c_str());
                    exit(1);
                });
                return envelope_ok("null");
        }
        return envelope_error(name + " not allowed");
    }

    void serve_events(httplib::Response& res) {
        auto client = hub_.subscribe();
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        auto first = std::make_shared<bool>(true);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, client, first](std::size_t, httplib::DataSink& sink) {
                if (*first) {
                    *first = false;
                    static constexpr std::string_view kHello = ": connected\n\n";
                    return sink.write(kHello.data(), kHello.size());
                }
                auto messages = hub_.take(client, std::chrono::seconds(15));
                if (!messages) {
                    sink.done();
                    return true;
                }
                if (messages->empty()) {
                    static constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
                    return sink.write(kKeepAlive.data(), kKeepAlive.size());
                }
                std::string text;
                for (const auto& m : *messages) {
                    text += "data: ";
                    text += m;
                    text += "\n\n";
                }
                return sink.write(text.data(), text.size());
            },
            [this, client](bool) { hub_.unsubscribe(client); });
    }

    void serve_file(const httplib::Request& req, std::string_view encoded, httplib::Response& res) {
        // Ranges are answered here: the library's own reading of them does not
        // keep them inside the file.
        const_cast<httplib::Request&>(req).ranges.clear();
        std::string path = percent_decode(encoded);
        if (path.size() >= 2 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
        std::optional<std::string> root;
        if (context_.local_file_root) root = context_.local_file_root(AppHandle(shared_));
        auto file = std::make_shared<LocalFile>(open_local_file(root, path));
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-cache");
        if (file->status != LocalFileStatus::Found) {
            res.status = file->status == LocalFileStatus::NotFound ? 404 : 403;
            return res.set_content(res.status == 404 ? "Not Found" : "Forbidden", "text/plain");
        }
        res.set_header("Accept-Ranges", "bytes");
        res.set_header("Content-Security-Policy", "sandbox; default-src 'none'");
        ByteRange range = parse_byte_range(req.get_header_value("Range"), file->size, 0);
        std::uint64_t first = 0;
        std::uint64_t length = file->size;
        switch (range.kind) {
            case ByteRange::Kind::Unsatisfiable:
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(file->size));
                return res.set_content("", "text/plain");
            case ByteRange::Kind::Partial:
                res.status = 206;
                first = range.first;
                length = range.last - range.first + 1;
                res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(file->size));
                break;
            case ByteRange::Kind::Whole:
                res.status = 200;
                break;
        }
        res.set_content_provider(
            static_cast<std::size_t>(length), file->content_type,
            [file, first](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                auto bytes = file->read_at(first + offset, std::min(want, kFileBlock));
                if (!bytes || bytes->empty()) return false;
                return sink.write(bytes->data(), bytes->size());
            });
    }

    BrowserOptions options_;
    AppContext context_;
    std::shared_ptr<AppShared> shared_;
    SessionKeys keys_;
    std::string page_policy_;
    EventHub hub_;
    EventSubscriptions subscriptions_;
    std::shared_ptr<ReplyBoard> board_ = std::make_shared<ReplyBoard>();
    httplib::Server server_;
    std::thread listener_;
    std::atomic<bool> listener_done_{false};

    MainLoop loop_;
};

}  // namespace

std::unique_ptr<WindowBackend> make_browser_backend(BrowserOptions options) {
    return std::make_unique<BrowserBackend>(std::move(options));
}

}  // namespace mirelda::platform
