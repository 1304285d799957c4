// The browser backend: who is let in, the routes, and the main loop.  The
// server's loop only reads and writes: commands go to the command pool,
// files and interface files are read on a small pool of their own, and the
// answers come back to the loop from there.
#include "platform/browser/browser_backend.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "platform/browser/file_route.h"
#include "platform/browser/session.h"
#include "platform/interface_files.h"
#include "platform/main_loop.h"
#include "platform/random_token.h"
#include "platform/restart.h"
#include "platform/runtime.h"
#include "platform/url_text.h"
#include "platform/window_ops.h"

namespace mirelda::platform {

namespace {

using json = nlohmann::json;

constexpr std::string_view kIpcPrefix = "/__mirelda/ipc/";
constexpr std::string_view kAssetPrefix = "/__mirelda/asset/";
constexpr std::string_view kEventsPath = "/__mirelda/events";
// The three addresses above begin with this prefix too, so handle must try them before it answers
// 404 for the rest of the prefix.
constexpr std::string_view kBridgePrefix = "/__mirelda/";
constexpr std::size_t kFileThreads = 4;

// What the request handlers and the file pool's jobs share; fixed once built.
struct Site {
    AppContext context;
    std::shared_ptr<AppShared> shared;
    SessionKeys keys;
    std::string page_policy;
};

// What a person sees who opened a wrong address: the printed one with its
// token is the only way in.
std::string refusal_sentence(int port) {
    return "Accès refusé. Ouvrez l'adresse que Mirelda a affichée à son démarrage, sur la ligne "
           "MIRELDA_URL= : elle commence par http://127.0.0.1:" +
           std::to_string(port) + "/?token= (avec 127.0.0.1, et non localhost).";
}

// Two forms of the same 403: plain text for addresses under the bridge prefix, where a script
// reads the answer, and a small HTML page for everything else, which a person may have typed into
// the address bar.
http::Response refusal(std::string_view path, int port) {
    http::Response r;
    r.status = 403;
    r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    if (path.substr(0, kBridgePrefix.size()) == kBridgePrefix) {
        // A call or a file of the page: the bridge shows the text as the failure.
        r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        r.body.push_back(refusal_sentence(port));
        return r;
    }
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // The page is text alone, so its policy lets it load nothing.
    r.headers.emplace_back("Content-Security-Policy", "default-src 'none'");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.body.push_back(
        "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Mirelda</title></head>"
        "<body><h1>Mirelda</h1><p>" +
        refusal_sentence(port) + "</p></body></html>");
    return r;
}

// Answers an address that carried the token: the browser stores the cookie and goes on to
// verdict.location. no-store and no-referrer keep the address with the token out of caches and out
// of the Referer header.
http::Response exchange_cookie(const Verdict& verdict) {
    http::Response r;
    r.status = 302;
    r.headers = {{"Location", verdict.location},
                 {"Set-Cookie", verdict.set_cookie},
                 {"Cache-Control", "no-store"},
                 {"Referrer-Policy", "no-referrer"}};
    return r;
}

// The envelope around a JSON text, in three parts: the text itself is sent
// from where the command wrote it.
http::Response envelope_response(bool ok, std::string text) {
    http::Response r;
    r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    if (ok) {
        // The text is put in unparsed and must already be valid JSON: [1,2] becomes
        // {"ok":true,"value":[1,2]}. A failure text goes through envelope_error instead.
        r.body.push_back(R"({"ok":true,"value":)");
        r.body.push_back(std::move(text));
        r.body.push_back("}");
    } else {
        r.body.push_back(envelope_error(text));
    }
    return r;
}

// For a text that is a whole envelope already. envelope_response is called for its headers only;
// the body it makes is replaced.
http::Response envelope_text(std::string envelope) {
    http::Response r = envelope_response(false, {});
    r.body = {std::move(envelope)};
    return r;
}

// The reply channel of one command: the first answer wins.
class ExchangeResponder : public Responder {
  public:
    explicit ExchangeResponder(std::shared_ptr<http::Exchange> exchange) : exchange_(std::move(exchange)) {}
    // A command that lets go of its responder without answering would leave the page waiting, so
    // the last owner's release sends a failure. After a real reply this does nothing, because
    // replied_ is set.
    ~ExchangeResponder() override { finish(false, "the command gave no reply"); }
    void resolve(std::string json_text) override { finish(true, std::move(json_text)); }
    void reject(std::string error_text) override { finish(false, std::move(error_text)); }

  private:
    void finish(bool ok, std::string text) {
        // Sets the flag and reads its former value in one atomic step, so of two threads answering
        // at once just one goes on to respond.
        if (replied_.exchange(true)) return;
        exchange_->respond(envelope_response(ok, std::move(text)));
    }
    std::atomic<bool> replied_{false};
    std::shared_ptr<http::Exchange> exchange_;
};

// no-cache lets the browser keep a copy but makes it ask again before using it. The page policy
// goes out with each interface file, whatever the status.
http::Response interface_response(const Site& site, const std::string& path) {
    InterfaceResponse answer = serve_interface_file(site.context, path);
    http::Response r;
    r.status = answer.status;
    r.headers = {{"Content-Type", answer.content_type},
                 {"Content-Security-Policy", site.page_policy},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-cache"},
                 {"Referrer-Policy", "no-referrer"}};
    r.body.push_back(std::move(answer.body));
    return r;
}

http::Response file_response(const Site& site, std::string_view encoded, const std::string& range_header) {
    std::optional<std::string> root;
    // Asked again for each file request, so the answer is the root of that moment. Without the
    // hook the root stays empty, and local_file_response is called all the same.
    if (site.context.local_file_root) root = site.context.local_file_root(AppHandle(site.shared));
    return http::local_file_response(root, site.context.local_file_private, encoded, range_header);
}

// One server-sent event: {"event": name, "payload": value} on one data line.
std::string event_message(const std::string& name, const std::string& payload_json) {
    std::string out = R"(data: {"event":)";
    out += json(name).dump();
    out += R"(,"payload":)";
    // The payload goes in as it is, so it must be JSON on a single line: a line break would end
    // the data field early. The name is quoted and escaped by dump. Event done with payload 1
    // gives data: {"event":"done","payload":1}, and the blank line after it ends the event.
    out += payload_json;
    out += "}\n\n";
    return out;
}

// A browser page has no way to show the computer's folder chooser.
constexpr const char* kNoChooserText = "Le choix d'un dossier n'est pas possible dans le navigateur.";

class BrowserBackend : public WindowBackend {
  public:
    explicit BrowserBackend(BrowserOptions options) : options_(std::move(options)) {}

    // Fills a Site in steps and publishes it as site_ only when the keys, the policy and the port
    // are all there; from then on it is const and shared with the file jobs. An early return
    // leaves site_ empty.
    Result<void> build(const AppContext& context, std::shared_ptr<AppShared> shared) override {
        auto site = std::make_shared<Site>();
        site->context = context;
        site->shared = std::move(shared);
        auto token = random_hex(16);
        auto session = random_hex(16);
        if (!token.ok() || !session.ok()) {
            return AppError::message(fmt::format("the system's random generator cannot be read: {}",
                                                 token.ok() ? session.error() : token.error()));
        }
        site->keys.token = std::move(token).release_value();
        site->keys.session = std::move(session).release_value();
        if (context.content_security_policy)
            site->page_policy = context.content_security_policy("'self'", "'self'");

        // Both callbacks read site_, which is still empty here. That holds because the server is
        // only started in run, after build has succeeded.
        server_ = std::make_unique<http::Server>(
            options_.limits, [this](const http::RequestHead& head) { return admit(head); },
            [this](http::Request request, std::shared_ptr<http::Exchange> exchange) {
                handle(std::move(request), std::move(exchange));
            });
        if (auto listening = server_->listen_loopback(); !listening.ok()) {
            return AppError::message(
                fmt::format("the local server cannot listen on 127.0.0.1: {}", listening.error()));
        }
        // The port is random and known only once the server listens. The request check and the
        // printed address both need it.
        site->keys.port = server_->port();
        site_ = std::move(site);
        return ok();
    }

    // Order matters: ready, then the server's start, then the address, so that whoever reads the
    // address finds a server that answers. Blocks in the main loop until exit is called, then
    // stops the server before returning the loop's code.
    int run(const std::function<void()>& ready) override {
        // Requests are served only once the setup hook has registered the state.
        ready();
        if (auto started = server_->start(); !started.ok()) {
            std::fprintf(stderr, "the local server cannot start: %s\n", error_text(started.error()).c_str());
            return 1;
        }
        std::string url = server_origin(site_->keys.port) + "/?token=" + site_->keys.token;
        if (options_.print_url) {
            std::printf("MIRELDA_URL=%s\n", url.c_str());
            // Standard output is buffered in blocks when it goes to a pipe; without the flush a
            // program waiting for this line would not see it.
            std::fflush(stdout);
        }
        if (options_.on_url) options_.on_url(url);

        int code = loop_.run();
        server_->stop();
        return code;
    }

    void emit(std::string event, std::string payload_json) override {
        // The message is built on the calling thread, and the broadcast itself is done on the main
        // loop.
        loop_.post([this, message = event_message(event, payload_json)]() mutable {
            server_->broadcast(std::move(message));
        });
    }

    void exit(int code) override { loop_.quit(code); }

    void choose_device_folder(std::string, FolderChoiceDone done) override {
        // The answer is given before this returns, on the caller's thread.
        done({FolderChoice::Outcome::NoChooser, "", kNoChooserText});
    }

    ~BrowserBackend() override {
        // The server's callbacks use this object, so the server is stopped before any member goes.
        // server_ is null when build was not called or failed before making it.
        if (server_) server_->stop();
    }

  private:
    // On the server's loop, before any body is read.
    std::optional<http::Response> admit(const http::RequestHead& head) {
        // Two values of a field that is checked would leave it open which one counts.
        for (const char* once : {"Host", "Origin", "Sec-Fetch-Site"}) {
            if (head.header_count(once) > 1) return refusal(target_path(head.target), site_->keys.port);
        }
        RequestFacts facts{head.method,
                           head.target,
                           head.header("Host"),
                           head.header("Origin"),
                           head.header("Sec-Fetch-Site"),
                           head.header("Cookie")};
        Verdict verdict = check_request(site_->keys, facts);
        switch (verdict.kind) {
            // An empty optional lets the request through to handle; any response returned from
            // here is the final answer.
            case Verdict::Kind::Allow:
                return std::nullopt;
            case Verdict::Kind::Exchange:
                return exchange_cookie(verdict);
            case Verdict::Kind::Refuse:
                break;
        }
        return refusal(target_path(head.target), site_->keys.port);
    }

    // On the server's loop: hands the work on and returns.
    void handle(http::Request request, std::shared_ptr<http::Exchange> exchange) {
        std::string path = target_path(request.head.target);
        const std::string& method = request.head.method;
        if (method == "POST") {
            // POST is settled first, so a POST to any other address gets 404, not the 405 given to
            // other methods. rfind with position 0 tests only the start of the path. What follows
            // the prefix, percent-decoded, is the command's name.
            if (path.rfind(kIpcPrefix, 0) != 0)
                return exchange->respond(http::text_response(404, "Not Found"));
            return call(percent_decode(std::string_view(path).substr(kIpcPrefix.size())),
                        std::move(request.body), std::move(exchange));
        }
        if (method != "GET" && method != "HEAD") {
            return exchange->respond(http::text_response(405, "Method Not Allowed"));
        }
        // Only GET opens the stream; a HEAD for this address falls through to the bridge prefix
        // below and gets 404.
        if (path == kEventsPath && method == "GET") {
            http::Response head;
            head.headers = {{"Content-Type", "text/event-stream"},
                            {"Cache-Control", "no-store"},
                            {"X-Accel-Buffering", "no"}};
            return exchange->open_stream(std::move(head), ": connected\n\n");
        }
        if (path.rfind(kAssetPrefix, 0) == 0) {
            std::string range = request.head.header("Range").value_or("");
            // The job runs after handle has returned, so it owns all it uses: the path and range
            // are moved in, the site and the exchange are held by shared pointer.
            return on_file_pool(
                exchange, [site = site_, path = std::move(path), range = std::move(range), exchange] {
                    exchange->respond(
                        file_response(*site, std::string_view(path).substr(kAssetPrefix.size()), range));
                });
        }
        // Keeps unknown bridge addresses, and a GET of a command's address, from being looked up
        // as interface files.
        if (path.rfind(kBridgePrefix, 0) == 0)
            return exchange->respond(http::text_response(404, "Not Found"));
        on_file_pool(exchange, [site = site_, path = std::move(path), exchange] {
            exchange->respond(interface_response(*site, path));
        });
    }

    // A file pool that refuses the job answers the request at once.
    void on_file_pool(const std::shared_ptr<http::Exchange>& exchange, std::function<void()> job) {
        // The job was moved away and may be gone, but the caller's own reference to the exchange
        // still allows an answer.
        if (auto queued = files_.submit(std::move(job)); !queued.ok())
            exchange->respond(http::text_response(500, error_text(queued.error())));
    }

    void call(std::string name, std::string body, std::shared_ptr<http::Exchange> exchange) {
        // A command called without arguments may send no body; it is then read as an empty object.
        if (body.empty()) body = "{}";
        // Window operations are answered right here on the server's loop, before the application
        // is looked up, so they do not depend on its running.
        if (is_window_operation(name)) return exchange->respond(envelope_text(window_operation(name, body)));
        App* app = site_->shared->app.load();
        if (app == nullptr)
            return exchange->respond(envelope_text(envelope_error("the application is not running")));
        // From here the responder owns the exchange, and the answer may come later from another
        // thread.
        app->deliver(std::move(name), std::move(body),
                     std::make_shared<ExchangeResponder>(std::move(exchange)));
    }

    std::string window_operation(const std::string& name, const std::string& body) {
        const UiCapability& capability = site_->context.capability;
        // The page stands in for the one window the capability names, so its label is passed as
        // the caller's. The result is either the text of a refusal or the operation.
        auto admitted = admit_window_operation(capability, name, capability.window_label);
        if (auto* refused = std::get_if<std::string>(&admitted)) return envelope_error(*refused);
        // Parsing without exceptions gives a discarded value for a malformed body. It is turned
        // into null, so the operations below see arguments of the wrong shape rather than an
        // exception ending the server's loop.
        json args = json::parse(body, nullptr, false);
        if (args.is_discarded()) args = nullptr;
        auto envelope = [](const OpReply& r) { return r.ok ? envelope_ok(r.text) : envelope_error(r.text); };
        switch (std::get<WindowOp>(admitted)) {
            case WindowOp::Listen:
                return envelope(subscriptions_.listen(args));
            case WindowOp::Unlisten:
                return envelope(subscriptions_.unlisten(args));
            case WindowOp::DialogOpen:
                return envelope_error(kNoChooserText);
            case WindowOp::Restart:
                // Done on the main loop, since this function runs on the server's own. The server
                // is stopped before the program is run again. restart_process comes back only when
                // it failed, so what follows it reports the reason and ends with code 1.
                loop_.post([this] {
                    server_->stop();
                    AppError reason = restart_process();
                    std::fprintf(stderr, "restart failed: %s\n", error_text(reason).c_str());
                    exit(1);
                });
                return envelope_ok("null");
        }
        return envelope_error(name + " not allowed");
    }

    BrowserOptions options_;
    std::shared_ptr<const Site> site_;
    EventSubscriptions subscriptions_;
    ThreadPool files_{"mirelda-files", 0, kFileThreads};
    std::unique_ptr<http::Server> server_;
    MainLoop loop_;
};

}  // namespace

std::unique_ptr<WindowBackend> make_browser_backend(BrowserOptions options) {
    return std::make_unique<BrowserBackend>(std::move(options));
}

}  // namespace mirelda::platform
