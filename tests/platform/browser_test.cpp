// The browser mode's server, started in-process on a temporary library and,
// once, as `mirelda --serve`: who is let in, the reply envelope, the
// interface files, the local files and the event stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "platform/browser/browser_backend.h"
#include "platform/http_client.h"
#include "platform/url_text.h"
#include "shell/app_context.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::HeaderList;
using test::http_request;

// A JSON text of about 7 MB: the numbers 0 to 999,999.
std::string big_json() {
    std::string text = "[";
    for (int i = 0; i < 1000000; ++i) {
        // The comma goes before each number but the first, so the array needs no trimming. The
        // digits come to 5,888,890 bytes, the commas to 999,999 and the brackets to 2, which makes
        // 6,888,891 in all.
        if (i > 0) text += ',';
        text += std::to_string(i);
    }
    return text + "]";
}

// What every refusal of the server says, in a page or as a call's failure.
void expect_french_refusal(const test::HttpReply& r, int port, const std::string& what) {
    // EXPECT is used rather than ASSERT so that one mismatch does not hide the next ones, and
    // "what" tells the caller's cases apart in the output.
    EXPECT_EQ(r.status, 403) << what;
    EXPECT_NE(r.body.find("Accès refusé. Ouvrez l'adresse que Mirelda a affichée à son démarrage"),
              std::string::npos)
        << what << ": " << r.body;
    EXPECT_NE(r.body.find("MIRELDA_URL="), std::string::npos) << what;
    // The refusal may show the form of the address with its port, but only up to "token=". That
    // the token itself is absent is checked by the test of the wrong addresses.
    EXPECT_NE(r.body.find("http://127.0.0.1:" + std::to_string(port) + "/?token="), std::string::npos)
        << what;
    // A refusal must not open a session, whatever the request carried.
    EXPECT_EQ(r.header("set-cookie"), "") << what;
}

// An application on the browser backend with a few commands of its own.
class BrowserApp {
  public:
    // The constructor returns only once the server has given its address, so a test can send
    // requests at once. The limits are the program's own unless a test passes others.
    explicit BrowserApp(fs::path library, platform::http::Limits limits = {}) : library_(std::move(library)) {
        platform::AppContext ctx;
        ctx.windows.push_back(platform::WindowConfig{"main", "index.html", "Mirelda", 1280, 840, 960, 640});
        // The capability, the content policy and the list of private folders come from the shell's
        // own functions, so the tests exercise those rules. The assets and the commands, by
        // contrast, are small ones made here.
        ctx.capability = shell::ui_capability();
        ctx.content_security_policy = [](std::string_view app, std::string_view files) {
            return shell::content_security_policy(app, files, "");
        };
        // Keys start with a slash. Any other key gives nullopt, so when "/settings" is answered
        // with the index page, that choice was made by the server and not by this function.
        ctx.asset = [](std::string_view key) -> std::optional<std::string> {
            if (key == "/index.html") return std::string("<!doctype html><div id=\"root\"></div>");
            if (key == "/assets/app.js") return std::string("console.log(1);");
            return std::nullopt;
        };
        // The closure keeps its own copy of the path, because it is called long after this
        // constructor's locals are gone.
        fs::path root = library_;
        ctx.local_file_root = [root](const platform::AppHandle&) -> std::optional<std::string> {
            return root.string();
        };
        ctx.local_file_private = shell::private_library_folders();
        // The address may be given during build or from the loop's thread. Either way the future
        // keeps it until it is read below. A promise takes one value, so the callback must run
        // once.
        std::promise<std::string> url;
        auto url_future = url.get_future();
        platform::BrowserOptions options;
        options.print_url = false;
        options.on_url = [&url](const std::string& u) { url.set_value(u); };
        options.limits = limits;

        platform::AppBuilder builder;
        // The handler keeps a pointer to this object, which therefore must not move. The atomic
        // member already prevents copies and moves.
        builder.invoke_handler([this](platform::Invocation& inv) { return handle(inv); });
        auto built = builder.build(std::move(ctx), platform::make_browser_backend(std::move(options)));
        if (!built.ok()) throw std::runtime_error(error_text(built.error()));
        app_ = std::move(built).release_value();
        // run() blocks until the application exits, so it gets a thread of its own and the test's
        // thread stays free to act as the client.
        loop_ = std::thread([this] { app_->run(); });
        if (url_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            throw std::runtime_error("the server did not start");
        }
        url_ = url_future.get();
        std::smatch m;
        // regex_match needs the whole text to fit, so anything after the token is an error too.
        // Group 1 is the port and group 2 the token of 32 lowercase hexadecimal digits.
        std::regex form(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
        if (!std::regex_match(url_, m, form)) throw std::runtime_error("unexpected address " + url_);
        port_ = std::stoi(m[1]);
        token_ = m[2];
    }
    ~BrowserApp() {
        // The order matters: exit makes run() return, and without it the join would wait forever.
        // The members are destroyed only afterwards, when the loop no longer uses them.
        app_->handle().exit(0);
        loop_.join();
    }

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    const std::string& url() const { return url_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string origin() const { return "http://" + host(); }
    // Counts the commands that reached the handler and were known to it. Zero after a refusal
    // proves that the request was stopped before any command ran.
    int calls() const { return calls_.load(); }

    // The session cookie, from the token exchange.
    std::string cookie() {
        // Each call makes a new exchange, so the same token must be accepted more than once in the
        // life of the server.
        auto r = http_request(port_, "GET", "/?token=" + token_, {{"Host", host()}});
        std::string set = r.header("set-cookie");
        // Keeps only the part a browser sends back: "mirelda_4000=ab; Path=/; HttpOnly" becomes
        // "mirelda_4000=ab".
        return set.substr(0, set.find(';'));
    }
    // A plain page load carries no Origin, and the server accepts that. Calls to commands need
    // one, which is why the two sets of headers are kept apart.
    HeaderList page_headers() { return {{"Host", host()}, {"Cookie", cookie()}}; }
    HeaderList call_headers() { return {{"Host", host()}, {"Origin", origin()}, {"Cookie", cookie()}}; }

    test::HttpReply call(const std::string& name, const std::string& body, const HeaderList& headers) {
        // The name is encoded as one path component, so that a name with ":" or "|" in it, such as
        // "plugin:event|listen", makes a well-formed request line.
        return http_request(port_, "POST", "/__mirelda/ipc/" + platform::percent_encode_component(name),
                            headers, body);
    }

  private:
    bool handle(platform::Invocation& inv) {
        // Counted before the answer is given: a test reads the count as soon as the reply arrives,
        // and counting afterwards could leave it one short.
        ++calls_;
        if (inv.name == "echo") {
            // resolve takes JSON text, so the arguments go back as they were parsed. An empty body
            // comes back as "{}".
            inv.responder->resolve(inv.args.dump());
        } else if (inv.name == "fail") {
            // reject takes plain text, not JSON. The quotes and the accent in it check that the
            // envelope escapes the one and keeps the other.
            inv.responder->reject("Fichier introuvable : \"été.jpg\"");
        } else if (inv.name == "size") {
            // The length of the text "pad", so that a large body is not sent back.
            const auto& pad = inv.args.contains("pad") ? inv.args["pad"] : nlohmann::json();
            inv.responder->resolve(
                std::to_string(pad.is_string() ? pad.get_ref<const std::string&>().size() : 0));
        } else if (inv.name == "big") {
            inv.responder->resolve(big_json());
        } else if (inv.name == "choose") {
            // The phone import's chooser, as the core asks for it.
            platform::FolderChoice c = inv.app.choose_device_folder("Choisir un dossier");
            // The browser backend has no folder chooser, so the reason it gives becomes the call's
            // error. The bridge test expects the same sentence here as from the dialog plugin.
            if (c.outcome == platform::FolderChoice::Outcome::NoChooser) {
                inv.responder->reject(c.reason);
            } else {
                inv.responder->resolve("null");
            }
        } else if (inv.name == "emit") {
            // An ordered object keeps "id" before "path", since the tests compare the event as
            // text. It is emitted before the call is resolved, so the event does not depend on the
            // client having read the reply.
            inv.app.emit("thumb-ready",
                         nlohmann::ordered_json{{"id", 7}, {"path", "/lib/.mirelda/thumbs/7.jpg"}});
            inv.responder->resolve("null");
        } else {
            // An unknown name is not counted. Returning false leaves the answer to the framework,
            // which says "Command nope not found".
            --calls_;
            return false;
        }
        return true;
    }

    fs::path library_;
    std::unique_ptr<platform::App> app_;
    std::thread loop_;
    std::string url_;
    std::string token_;
    int port_ = 0;
    // Atomic because the handler may run on a thread other than the test's, which reads the count.
    std::atomic<int> calls_{0};
};

std::string asset_target(const fs::path& p) {
    // The whole absolute path becomes one component: "/lib/a.jpg" is sent as "%2Flib%2Fa.jpg".
    // Without this a "#" in a file name would start a fragment and a space would break the request
    // line.
    return "/__mirelda/asset/" + platform::percent_encode_component(p.string());
}

TEST(BrowserSession, TheTokenIsExchangedForAStrictHttpOnlyCookieAndLeavesTheAddress) {
    BrowserApp app(test::fresh_dir("lib"));
    auto r =
        http_request(app.port(), "GET", "/?token=" + app.token() + "&ecran=apercu", {{"Host", app.host()}});
    EXPECT_EQ(r.status, 302);
    // The redirect drops the token and keeps the other parameters, so a reload or a bookmark does
    // not carry the token.
    EXPECT_EQ(r.header("location"), "/?ecran=apercu");
    std::string set = r.header("set-cookie");
    // The port is part of the cookie's name because browsers share cookies between the ports of a
    // host. Two servers running at once would otherwise overwrite each other's session.
    EXPECT_TRUE(std::regex_match(set, std::regex("mirelda_" + std::to_string(app.port()) +
                                                 "=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict")))
        << set;
    EXPECT_EQ(set.find(app.token()), std::string::npos);  // the cookie is not the printed token

    // Follows the redirect by hand, as a browser would: the cookie alone now opens the page.
    auto page = http_request(app.port(), "GET", "/?ecran=apercu",
                             {{"Host", app.host()}, {"Cookie", set.substr(0, set.find(';'))}});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<!doctype html><div id=\"root\"></div>");
}

TEST(BrowserSession, AWrongTokenOrATokenOnTheBridgeGetsNoCookie) {
    BrowserApp app(test::fresh_dir("lib"));
    // The last target carries the right token, but on an address of the bridge. The token is
    // exchanged on addresses of the interface only, so even this one is refused.
    for (const std::string& target : std::vector<std::string>{
             "/?token=" + std::string(32, '0'), "/?token=", "/__mirelda/events?token=" + app.token()}) {
        auto r = http_request(app.port(), "GET", target, {{"Host", app.host()}});
        EXPECT_EQ(r.status, 403) << target;
        EXPECT_EQ(r.header("set-cookie"), "") << target;
    }
}

TEST(BrowserSession, ARequestWithoutTheCookieGets403AndRunsNothing) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / "a.jpg", "jpeg");
    BrowserApp app(lib);
    // Host and Origin are right in both sets, so the cookie is the only possible reason for a
    // refusal. The wrong one has the expected name and a value of the expected length.
    HeaderList no_cookie{{"Host", app.host()}, {"Origin", app.origin()}};
    HeaderList wrong_cookie{{"Host", app.host()},
                            {"Origin", app.origin()},
                            {"Cookie", "mirelda_" + std::to_string(app.port()) + "=" + std::string(32, 'a')}};
    for (const auto& headers : {no_cookie, wrong_cookie}) {
        EXPECT_EQ(app.call("echo", "{}", headers).status, 403);
        EXPECT_EQ(app.call("emit", "{}", headers).status, 403);
        EXPECT_EQ(http_request(app.port(), "GET", "/", headers).status, 403);
        EXPECT_EQ(http_request(app.port(), "GET", "/__mirelda/events", headers).status, 403);
        auto file = http_request(app.port(), "GET", asset_target(lib / "a.jpg"), headers);
        expect_french_refusal(file, app.port(), "a file");
        // The refusal must not leak the file: its content, "jpeg", may not appear anywhere in the
        // body.
        EXPECT_EQ(file.body.find("jpeg"), std::string::npos);
    }
    // Both commands were called with both sets of headers, and none reached the handler.
    EXPECT_EQ(app.calls(), 0);
}

// Cookies are not kept apart by port: a page on another port of this host
// can set a cookie of the same name, which the browser may send first.
TEST(BrowserSession, ACookieOfTheSameNameFromAnotherPortLocksNoOneOut) {
    fs::path lib = test::fresh_dir("lib");
    BrowserApp app(lib);
    const std::string real = app.cookie();
    const std::string forged = "mirelda_" + std::to_string(app.port()) + "=x";
    // The real cookie must be found in any position, so the server has to try each cookie of its
    // name and not stop at the first. The third form has no space after the semicolons, which must
    // be read as well.
    for (const std::string& cookies :
         {forged + "; " + real, real + "; " + forged, "autre=1;" + forged + ";" + real}) {
        HeaderList headers{{"Host", app.host()}, {"Origin", app.origin()}, {"Cookie", cookies}};
        EXPECT_EQ(app.call("echo", R"({"a":1})", headers).status, 200) << cookies;
    }
    // Repeating the name is not enough: at least one of the values has to be the real one.
    HeaderList only_forged{
        {"Host", app.host()}, {"Origin", app.origin()}, {"Cookie", forged + "; " + forged}};
    EXPECT_EQ(app.call("echo", "{}", only_forged).status, 403);
}

TEST(BrowserSession, AForeignHostOrOriginIsRefusedEvenWithTheCookie) {
    BrowserApp app(test::fresh_dir("lib"));
    std::string cookie = app.cookie();
    // Port 1 differs from the server's unless the server itself has port 1, and then 2 is taken.
    // The address is thus a foreign one in every run.
    std::string other_port = "127.0.0.1:" + std::to_string(app.port() == 1 ? 2 : 1);
    struct Case {
        const char* what;
        HeaderList headers;
    };
    // Each case departs in one point from headers that are accepted, so the refusal can be put
    // down to that point. In the last two the right value comes first, and a server that looked
    // only at the first header would let them through.
    const std::vector<Case> cases = {
        {"no Host", {{"Origin", app.origin()}, {"Cookie", cookie}}},
        {"Host by name",
         {{"Host", "localhost:" + std::to_string(app.port())}, {"Origin", app.origin()}, {"Cookie", cookie}}},
        {"Host of another port", {{"Host", other_port}, {"Origin", app.origin()}, {"Cookie", cookie}}},
        {"Host of another site", {{"Host", "mirelda.example"}, {"Origin", app.origin()}, {"Cookie", cookie}}},
        {"no Origin on a call", {{"Host", app.host()}, {"Cookie", cookie}}},
        {"Origin of another site",
         {{"Host", app.host()}, {"Origin", "http://mirelda.example"}, {"Cookie", cookie}}},
        {"Origin of another port",
         {{"Host", app.host()}, {"Origin", "http://" + other_port}, {"Cookie", cookie}}},
        {"Origin null", {{"Host", app.host()}, {"Origin", "null"}, {"Cookie", cookie}}},
        {"same-site fetch",
         {{"Host", app.host()},
          {"Origin", app.origin()},
          {"Sec-Fetch-Site", "same-site"},
          {"Cookie", cookie}}},
        {"a second Host",
         {{"Host", app.host()}, {"Host", "evil.example"}, {"Origin", app.origin()}, {"Cookie", cookie}}},
        {"a second Origin",
         {{"Host", app.host()},
          {"Origin", app.origin()},
          {"Origin", "http://evil.example"},
          {"Cookie", cookie}}},
    };
    for (const auto& c : cases) {
        auto r = app.call("echo", "{}", c.headers);
        expect_french_refusal(r, app.port(), c.what);
        // A refused call is answered in plain text, while a refused page gets HTML.
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8") << c.what;
    }
    EXPECT_EQ(app.calls(), 0);
    // A page load may leave out the Origin, but if it sends one it must match. The Host is checked
    // in both situations.
    for (const auto& headers :
         {HeaderList{{"Host", other_port}, {"Cookie", cookie}},
          HeaderList{{"Host", app.host()}, {"Origin", "http://mirelda.example"}, {"Cookie", cookie}}}) {
        EXPECT_EQ(http_request(app.port(), "GET", "/", headers).status, 403);
    }
    // The counterpart of the cases above: with everything right, "same-origin" is accepted. The
    // count of 1 also shows that none of the refused calls ran.
    auto same_origin = app.call("echo", "{}",
                                {{"Host", app.host()},
                                 {"Origin", app.origin()},
                                 {"Sec-Fetch-Site", "same-origin"},
                                 {"Cookie", cookie}});
    EXPECT_EQ(same_origin.status, 200);
    EXPECT_EQ(app.calls(), 1);
}

TEST(BrowserBridge, RepliesAndErrorsTravelInOneEnvelope) {
    BrowserApp app(test::fresh_dir("lib"));
    HeaderList h = app.call_headers();
    struct Case {
        std::string name;
        std::string body;
        std::string reply;
    };
    // The cases run in order on one server. The listeners get the numbers 1 and 2 because they are
    // the first ones registered, so a "listen" added before them would shift the expected values.
    const std::vector<Case> cases = {
        {"echo", R"({"ids":[1,2],"view":"folder:Été/2024"})",
         R"({"ok":true,"value":{"ids":[1,2],"view":"folder:Été/2024"}})"},
        {"echo", "", R"({"ok":true,"value":{}})"},
        {"fail", "{}", R"({"ok":false,"error":"Fichier introuvable : \"été.jpg\""})"},
        {"nope", "{}", R"({"ok":false,"error":"Command nope not found"})"},
        {"plugin:event|listen", R"({"event":"thumb-ready","target":{"kind":"Any"},"handler":4})",
         R"({"ok":true,"value":1})"},
        {"plugin:event|listen", R"({"event":"task-progress","target":{"kind":"Any"},"handler":5})",
         R"({"ok":true,"value":2})"},
        {"plugin:event|listen", R"({"event":"bad name!"})",
         R"({"ok":false,"error":"invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})"},
        {"plugin:event|unlisten", R"({"event":"thumb-ready","eventId":1})", R"({"ok":true,"value":null})"},
        {"plugin:dialog|open",
         R"({"options":{"directory":true,"multiple":false,"title":"Dossier de la bibliothèque"}})",
         R"({"ok":false,"error":"Le choix d'un dossier n'est pas possible dans le navigateur."})"},
        {"choose", "{}",
         R"({"ok":false,"error":"Le choix d'un dossier n'est pas possible dans le navigateur."})"},
        {"plugin:fs|read_file", R"({"path":"/etc/passwd"})",
         R"({"ok":false,"error":"plugin:fs|read_file not allowed"})"},
        {"plugin:updater|check", "{}", R"({"ok":false,"error":"plugin:updater|check not allowed"})"},
        {"plugin:opener|open_url", R"({"url":"https://example.org"})",
         R"({"ok":false,"error":"plugin:opener|open_url not allowed"})"},
    };
    for (const auto& c : cases) {
        auto r = app.call(c.name, c.body, h);
        // A command that fails still gives status 200. The client tells success from failure by
        // the "ok" field, and other statuses are left for requests that never became a command.
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
        // The body is compared as text, so the order of the keys and the escaping count too.
        EXPECT_EQ(r.body, c.reply) << c.name;
    }
    // The name may come with its ":" and "|" as they are.
    auto plain = http_request(app.port(), "POST", "/__mirelda/ipc/plugin:event|unlisten", h,
                              R"({"event":"x","eventId":2})");
    // Nothing ever listened to the event "x", and unlisten answers null all the same: removing an
    // unknown listener is no error.
    EXPECT_EQ(plain.body, R"({"ok":true,"value":null})");
}

TEST(BrowserInterface, TheEmbeddedFilesAreServedByTheirRulesWithThePolicy) {
    BrowserApp app(test::fresh_dir("lib"));
    HeaderList h = app.page_headers();
    const std::string index = "<!doctype html><div id=\"root\"></div>";
    struct Case {
        std::string target;
        std::string type;
        std::string body;
    };
    // A path that names no asset, such as "/settings", gets the index page. A trailing slash is
    // dropped, "%2F" is decoded before the lookup and the query plays no part in it.
    const std::vector<Case> cases = {
        {"/", "text/html", index},
        {"/settings", "text/html", index},
        {"/index", "text/html", index},
        {"/assets/app.js", "text/javascript", "console.log(1);"},
        {"/assets/app.js/", "text/javascript", "console.log(1);"},
        {"/assets%2Fapp.js", "text/javascript", "console.log(1);"},
        {"/?ecran=corbeille", "text/html", index},
    };
    for (const auto& c : cases) {
        auto r = http_request(app.port(), "GET", c.target, h);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.header("content-type"), c.type) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        // The policy is expected on the script as well as on the pages, word for word.
        EXPECT_EQ(r.header("content-security-policy"),
                  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src "
                  "'self'; "
                  "connect-src 'self'; object-src 'none'; base-uri 'none'; "
                  "form-action 'none'; frame-ancestors 'none'")
            << c.target;
    }
    // Addresses under "/__mirelda/" do not fall back to the index page, so a mistyped one is seen
    // as an error instead of returning HTML.
    EXPECT_EQ(http_request(app.port(), "GET", "/__mirelda/other", h).status, 404);
}

TEST(BrowserFiles, OnlyRegularFilesOfTheLibraryAreServed) {
    fs::path root = test::fresh_dir("files");
    // The library lies one level below the temporary folder, which leaves room beside it for a
    // file that must stay out of reach.
    fs::path lib = root / "Mirelda";
    test::write_file(lib / "Vacances" / "plage été #1.jpg", "0123456789");
    test::write_file(lib / ".mirelda" / "thumbs" / "7.jpg", "thumb");
    test::write_file(lib / "clip.mp4", "video-bytes");
    test::write_file(root / "secret.txt", "secret");
    // Two links lead out of the library, one to a file and one to the folder above. The third
    // stays inside and has to work.
    fs::create_symlink(root / "secret.txt", lib / "out.jpg");
    fs::create_symlink(root, lib / "up");
    fs::create_symlink(lib / "Vacances" / "plage été #1.jpg", lib / "in.jpg");
    BrowserApp app(lib);
    HeaderList h = app.page_headers();
    struct Case {
        fs::path path;
        int status;
        std::string body;
        std::string type;
    };
    // What counts is where a path ends after links and ".." are followed: "in.jpg" is served and
    // "out.jpg" is not. Joining paths does not simplify "..", so it reaches the server as written.
    // Only a file missing inside the library is answered with 404.
    const std::vector<Case> cases = {
        {lib / "Vacances" / "plage été #1.jpg", 200, "0123456789", "image/jpeg"},
        {lib / ".mirelda" / "thumbs" / "7.jpg", 200, "thumb", "image/jpeg"},
        {lib / "clip.mp4", 200, "video-bytes", "video/mp4"},
        {lib / "in.jpg", 200, "0123456789", "image/jpeg"},
        {lib / "out.jpg", 403, "Forbidden", "text/plain"},
        {lib / "up" / "secret.txt", 403, "Forbidden", "text/plain"},
        {lib / ".." / "secret.txt", 403, "Forbidden", "text/plain"},
        {root / "secret.txt", 403, "Forbidden", "text/plain"},
        {"/etc/passwd", 403, "Forbidden", "text/plain"},
        {lib / "Vacances", 403, "Forbidden", "text/plain"},
        {lib, 403, "Forbidden", "text/plain"},
        {lib / "missing.jpg", 404, "Not Found", "text/plain"},
        {"relative/a.jpg", 403, "Forbidden", "text/plain"},
    };
    for (const auto& c : cases) {
        auto r = http_request(app.port(), "GET", asset_target(c.path), h);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_EQ(r.header("content-type"), c.type) << c.path;
        // Refusals carry the header too, so a browser does not guess another type from the content
        // of any of these answers.
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << c.path;
    }
}

TEST(BrowserFiles, ByteRangesLetVideosSeek) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / "clip.mp4", "0123456789");
    BrowserApp app(lib);
    HeaderList h = app.page_headers();
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        std::string body;
    };
    // The file has 10 bytes, numbered 0 to 9. "7-" runs to the last one, "-3" means the last three
    // and starts at 10 - 3 = 7, and "8-100" is cut at 9. "10-" starts past the end, so it gets 416
    // and the size alone.
    const std::vector<Case> cases = {
        {"bytes=2-5", 206, "bytes 2-5/10", "2345"}, {"bytes=7-", 206, "bytes 7-9/10", "789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},   {"bytes=8-100", 206, "bytes 8-9/10", "89"},
        {"bytes=10-", 416, "bytes */10", ""},
    };
    for (const auto& c : cases) {
        // A copy for each case, or the Range headers would pile up.
        HeaderList with_range = h;
        with_range.emplace_back("Range", c.range);
        auto r = http_request(app.port(), "GET", asset_target(lib / "clip.mp4"), with_range);
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(r.body, c.body) << c.range;
        }
    }
    // Without a range the answer is the whole file, and "Accept-Ranges" tells the player that it
    // may ask for parts.
    auto whole = http_request(app.port(), "GET", asset_target(lib / "clip.mp4"), h);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("accept-ranges"), "bytes");
    EXPECT_EQ(whole.body, "0123456789");
}

TEST(BrowserEvents, AnEventOfTheCoreArrivesOnTheStream) {
    BrowserApp app(test::fresh_dir("lib"));
    test::EventStream stream(app.port(), app.page_headers());
    // The stream must be open before the event is emitted, or the event could pass before anyone
    // listens. A line starting with ":" is a comment in this format, so the page never sees it as
    // an event.
    ASSERT_TRUE(stream.wait_for(": connected"));
    EXPECT_NE(stream.received().find("Content-Type: text/event-stream"), std::string::npos)
        << stream.received();
    EXPECT_EQ(app.call("emit", "{}", app.call_headers()).body, R"({"ok":true,"value":null})");
    // The blank line is part of what is expected: a browser hands an event to the page only when
    // it has read that line.
    EXPECT_TRUE(stream.wait_for(
        R"(data: {"event":"thumb-ready","payload":{"id":7,"path":"/lib/.mirelda/thumbs/7.jpg"}})"
        "\n\n"))
        << stream.received();
}

TEST(BrowserSession, AWrongAddressShowsAFrenchPageNamingTheAddressToOpen) {
    BrowserApp app(test::fresh_dir("lib"));
    std::string port = std::to_string(app.port());
    struct Case {
        const char* what;
        std::string target;
        HeaderList headers;
    };
    // The fourth case has the right token and fails on the Host alone: "localhost" is refused even
    // though it names the same machine.
    const std::vector<Case> cases = {
        {"no token, no cookie", "/", {{"Host", app.host()}}},
        {"a wrong token", "/?token=" + std::string(32, '0'), {{"Host", app.host()}}},
        {"an empty token", "/?token=", {{"Host", app.host()}}},
        {"localhost for 127.0.0.1", "/?token=" + app.token(), {{"Host", "localhost:" + port}}},
        {"a page of the interface", "/settings", {{"Host", app.host()}}},
    };
    for (const auto& c : cases) {
        auto r = http_request(app.port(), "GET", c.target, c.headers);
        expect_french_refusal(r, app.port(), c.what);
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << c.what;
        EXPECT_NE(r.body.find("<html lang=\"fr\">"), std::string::npos) << c.what;
        EXPECT_EQ(r.body.find(app.token()), std::string::npos) << c.what;  // the secret stays secret
    }
}

TEST(BrowserSession, TheTokenExchangeAlwaysLeadsToTheRoot) {
    BrowserApp app(test::fresh_dir("lib"));
    // A Location starting with "//" is read by browsers as another host. The redirect therefore
    // never repeats the path, encoded or not, and keeps only the query without the token. The last
    // case shows that the token need not come first.
    const std::pair<std::string, std::string> cases[] = {
        {"//evil.example/?token=" + app.token(), "/"},
        {"//evil.example/?token=" + app.token() + "&ecran=apercu", "/?ecran=apercu"},
        {"/settings?token=" + app.token(), "/"},
        {"/%2F%2Fevil.example?token=" + app.token(), "/"},
        {"/?ecran=corbeille&token=" + app.token(), "/?ecran=corbeille"},
    };
    for (const auto& [target, location] : cases) {
        auto r = http_request(app.port(), "GET", target, {{"Host", app.host()}});
        EXPECT_EQ(r.status, 302) << target;
        EXPECT_EQ(r.header("location"), location) << target;
        EXPECT_NE(r.header("set-cookie"), "") << target;
    }
}

TEST(BrowserFiles, AnIllFormedRangeIsNoReasonToSkipTheCheckOfWhoAsks) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / "clip.mp4", "0123456789");
    BrowserApp app(lib);
    // These ranges are malformed, reversed, multiple, in another unit, or too big for 64 bits.
    // They differ from "bytes=10-" on a file of 10 bytes, which can be read but not satisfied and
    // gets 416.
    for (const char* range :
         {"bytes=abc", "bytes=5-2", "bytes=0-1,4-5", "items=0-1", "bytes=-", "bytes=99999999999999999999-"}) {
        // Without the cookie the answer must be the usual refusal, and not one about the range,
        // which would show that the range was looked at first.
        HeaderList no_cookie{{"Host", app.host()}, {"Range", range}};
        auto refused = http_request(app.port(), "GET", asset_target(lib / "clip.mp4"), no_cookie);
        expect_french_refusal(refused, app.port(), range);
        // With the cookie, a range that cannot be read is ignored: the whole file.
        HeaderList with_cookie = app.page_headers();
        with_cookie.emplace_back("Range", range);
        auto whole = http_request(app.port(), "GET", asset_target(lib / "clip.mp4"), with_cookie);
        EXPECT_EQ(whole.status, 200) << range;
        EXPECT_EQ(whole.body, "0123456789") << range;
    }
}

TEST(BrowserFiles, OfTheDataFolderOnlyThumbnailsPreviewsFacesAndTheTrashAreServed) {
    fs::path lib = test::fresh_dir("lib");
    fs::path data = lib / ".mirelda";
    // The last path has a ".mirelda" folder too, but inside an album. The restriction is only for
    // the one at the root of the library.
    const std::vector<fs::path> served = {
        data / "thumbs" / "7.jpg",
        data / "previews" / "4-full.jpg",
        data / "faces" / "3.jpg",
        data / "faces" / "f12.jpg",
        data / "corbeille" / "5" / "plage.jpg",
        lib / "Vacances" / ".mirelda" / "a.jpg",
    };
    // "other" is a folder no rule mentions, so it shows that the data folder works by a list of
    // what is allowed. The last three reach a private file through ".." or through a link.
    const std::vector<fs::path> refused = {
        data / "catalog.sqlite",
        data / "catalog.sqlite-wal",
        data / "catalog.sqlite-shm",
        data / "last-import.json",
        data / "deletable-originals.json",
        data / "import-tmp" / "part-1.jpg",
        data / "other" / "x.jpg",
        data / "thumbs" / ".." / "catalog.sqlite",
        lib / "raccourci.jpg",
        lib / "donnees" / "catalog.sqlite",
    };
    // Each file holds its own name, so serving the wrong one would be noticed.
    for (const auto& p : served) test::write_file(p, "served " + p.filename().string());
    for (const auto& name : {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm", "last-import.json",
                             "deletable-originals.json"}) {
        test::write_file(data / name, "private");
    }
    test::write_file(data / "import-tmp" / "part-1.jpg", "private");
    test::write_file(data / "other" / "x.jpg", "private");
    // Links inside the library that lead into the data folder's own files.
    fs::create_symlink(data / "catalog.sqlite", lib / "raccourci.jpg");
    fs::create_symlink(data, lib / "donnees");
    // The reverse of the links above: the address lies in a folder that is served, while its
    // target is private. The target decides.
    fs::create_symlink(data / "catalog.sqlite", data / "thumbs" / "8.jpg");
    BrowserApp app(lib);
    HeaderList h = app.page_headers();
    for (const auto& p : served) {
        auto r = http_request(app.port(), "GET", asset_target(p), h);
        EXPECT_EQ(r.status, 200) << p;
        EXPECT_EQ(r.body, "served " + p.filename().string()) << p;
    }
    for (const auto& p : std::vector<fs::path>(refused.begin(), refused.end())) {
        auto r = http_request(app.port(), "GET", asset_target(p), h);
        EXPECT_EQ(r.status, 403) << p;
        EXPECT_EQ(r.body, "Forbidden") << p;
    }
    auto link = http_request(app.port(), "GET", asset_target(data / "thumbs" / "8.jpg"), h);
    EXPECT_EQ(link.status, 403);
    EXPECT_EQ(link.body.find("private"), std::string::npos);
    // A missing file there is not said to be missing.
    EXPECT_EQ(http_request(app.port(), "GET", asset_target(data / "catalog.sqlite-journal"), h).status, 403);
}

TEST(BrowserFiles, AHeadRequestGetsTheLengthAndALargeRangeArrivesWhole) {
    fs::path lib = test::fresh_dir("lib");
    // 700 * 1024 + 3 is 716,803 bytes, an odd number, so a buffer of any power of two above 1 ends
    // with a partly filled piece.
    std::string bytes = test::pattern_bytes(700 * 1024 + 3, 5);
    test::write_file(lib / "clip.mp4", bytes);
    BrowserApp app(lib);
    // HEAD announces the length that GET would have and sends no body.
    auto head = http_request(app.port(), "HEAD", asset_target(lib / "clip.mp4"), app.page_headers());
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(head.body, "");
    HeaderList range = app.page_headers();
    range.emplace_back("Range", "bytes=1000-");
    auto part = http_request(app.port(), "GET", asset_target(lib / "clip.mp4"), range);
    EXPECT_EQ(part.status, 206);
    // The last position is the size less one: "bytes 1000-716802/716803", which leaves 715,803
    // bytes to read.
    EXPECT_EQ(part.header("content-range"),
              "bytes 1000-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
    // Compared inside EXPECT_TRUE so that a failure prints the size received and not hundreds of
    // kilobytes.
    EXPECT_TRUE(part.body == bytes.substr(1000)) << part.body.size();
}

TEST(BrowserServer, RepliesAreNeverCompressed) {
    BrowserApp app(test::fresh_dir("lib"));
    // One small reply and one of nearly 7 MB, as compression could be applied from a certain size
    // on.
    for (const std::string name : {"echo", "big"}) {
        HeaderList h = app.call_headers();
        h.emplace_back("Accept-Encoding", "gzip, deflate, br");
        auto r = app.call(name, R"({"text":"un texte qui se comprime bien, bien, bien, bien, bien"})", h);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.header("content-encoding"), "") << name;
        std::string value = name == "big"
                                ? big_json()
                                : R"({"text":"un texte qui se comprime bien, bien, bien, bien, bien"})";
        EXPECT_TRUE(r.body == R"({"ok":true,"value":)" + value + "}")
            << name << ": " << r.body.substr(0, 100);
    }
}

TEST(BrowserServer, ManyOpenEventStreamsLeaveCommandsAnswered) {
    // Far more streams than the program keeps for its one page: none holds a thread.
    platform::http::Limits limits;
    // Above the 80 streams opened below, so that the cap on streams is not what this test runs
    // into.
    limits.max_streams = 100;
    BrowserApp app(test::fresh_dir("lib"), limits);
    HeaderList page = app.page_headers();
    std::vector<std::unique_ptr<test::EventStream>> streams;
    for (int i = 0; i < 80; ++i) {
        streams.push_back(std::make_unique<test::EventStream>(app.port(), page));
        // Each stream must be confirmed before the next is opened. If open streams used up the
        // threads, a later one would miss its two seconds, and the message says which.
        ASSERT_TRUE(streams.back()->wait_for(": connected", std::chrono::seconds(2))) << "stream " << i;
    }
    auto reply = http_request(app.port(), "POST", "/__mirelda/ipc/emit", app.call_headers(), "{}",
                              std::chrono::seconds(3));
    EXPECT_EQ(reply.body, R"({"ok":true,"value":null})");
    // The single event emitted by the call has to reach all 80 streams.
    for (auto& stream : streams)
        EXPECT_TRUE(stream->wait_for(R"("event":"thumb-ready")", std::chrono::seconds(3)));
}

TEST(BrowserServer, SlowClientsLeaveCommandsAnswered) {
    BrowserApp app(test::fresh_dir("lib"));
    HeaderList calls = app.call_headers();
    // Seventy peers that send the head of a request one byte at a time; they
    // connect one after the other, so that each is taken in by the server
    // before the next (a burst would wait in the system's queue instead).
    std::vector<std::unique_ptr<test::Connection>> slow;
    for (int i = 0; i < 70; ++i) {
        slow.push_back(std::make_unique<test::Connection>(app.port()));
        // The blank line that ends a head is missing, so the server cannot answer yet. What is
        // sent later only lengthens a header line.
        slow.back()->send("GET / HTTP/1.1\r\nHost: " + app.host() + "\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    std::atomic<bool> answered{false};
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        // Fifty rounds with a pause of 100 ms last at least 5 seconds, longer than the 3 seconds
        // given to the call. The peers are thus still busy when the answer is due.
        for (int round = 0; round < 50 && !answered.load(); ++round) {
            for (auto& c : slow) c->send("X");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        trickling = false;
    });
    auto reply =
        http_request(app.port(), "POST", "/__mirelda/ipc/echo", calls, R"({"a":1})", std::chrono::seconds(3));
    // Read before "answered" is set, because setting it lets the thread finish and clear
    // "trickling". In the other order a good run could look like a late one.
    bool in_time = trickling.load();
    answered = true;
    // The thread uses the connections and flags of this function by reference, so it has to end
    // before they do.
    trickle.join();
    EXPECT_EQ(reply.body, R"({"ok":true,"value":{"a":1}})");
    EXPECT_TRUE(in_time) << "the call was answered only once the slow peers had stopped";
}

TEST(BrowserServer, APeerNotLetInGetsOneRefusalHoweverManyRequestsItSends) {
    BrowserApp app(test::fresh_dir("lib"));
    // Tens of thousands of requests without the cookie in one write, their
    // answers read as they come.
    std::string flood;
    // Each request is 18 bytes, so the flood comes to 720,000.
    for (int i = 0; i < 40000; ++i) flood += "GET / HTTP/1.1\r\n\r\n";
    test::Connection conn(app.port());
    // Sent from another thread while this one reads: with both in one thread, full buffers on the
    // two sides could leave each waiting for the other. The result is ignored, since the server is
    // expected to close before everything is sent.
    std::thread sender([&] { (void)conn.send(flood); });
    EXPECT_TRUE(conn.closed_within(std::chrono::seconds(5)));
    sender.join();
    const std::string& all = conn.received();
    EXPECT_EQ(all.rfind("HTTP/1.1 403", 0), 0u) << all.substr(0, 200);
    // The search starts at 1 to pass over the first status line, so any further match is a second
    // answer.
    EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << "more than one answer";
    auto reply = app.call("echo", R"({"a":1})", app.call_headers());
    EXPECT_EQ(reply.body, R"({"ok":true,"value":{"a":1}})");
}

TEST(BrowserServer, PeersThatReadNoneOfTheirRefusalsLeaveCommandsAnswered) {
    platform::http::Limits limits;
    // Fewer places than the six peers below, which keep their connections open during the call.
    limits.max_connections = 4;
    BrowserApp app(test::fresh_dir("lib"), limits);
    // The cookie is fetched first, while the places are still free.
    HeaderList calls = app.call_headers();
    // More peers than the server takes at once, each sending requests
    // without the cookie by the thousand and reading nothing.
    std::string flood;
    for (int i = 0; i < 100000; ++i) flood += "GET / HTTP/1.1\r\n\r\n";
    std::vector<int> peers;
    for (int i = 0; i < 6; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The receive buffer is set before connecting, since the window offered to the server
        // depends on it. A peer that reads nothing then soon stops taking in data.
        int tiny = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(app.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        (void)::send(fd, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // The send before this does not wait: it hands over what the buffers take and drops the
        // rest. It also raises no signal if the server has already closed, which would otherwise
        // end the test program.
        peers.push_back(fd);
        // Until the server has taken the peer in and answered.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 3000);
    }
    auto reply =
        http_request(app.port(), "POST", "/__mirelda/ipc/echo", calls, R"({"a":1})", std::chrono::seconds(3));
    EXPECT_EQ(reply.body, R"({"ok":true,"value":{"a":1}})");
    // Closed only after the reply, so that the peers could not make room by leaving.
    for (int fd : peers) ::close(fd);
}

TEST(BrowserServer, IdleAndSlowConnectionsAreClosedWhenTheirTimeIsUp) {
    platform::http::Limits limits;
    // Two separate times: how long a connection may stay silent, and how long one request may take
    // to arrive.
    limits.idle = std::chrono::milliseconds(200);
    limits.request = std::chrono::milliseconds(400);
    BrowserApp app(test::fresh_dir("lib"), limits);
    test::Connection idle(app.port());
    EXPECT_TRUE(idle.closed_within(std::chrono::seconds(3)));
    // Nothing was asked, so the connection is closed without any answer.
    EXPECT_EQ(idle.received(), "");

    test::Connection slow(app.port());
    slow.send("GET / HTTP/1.1\r\n");
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // A line goes out about every 100 ms, so the connection is never silent for the 200 ms of the
    // idle time. Only the 400 ms for the whole request can end it, and the loop gives up after 3
    // seconds.
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        slow.send("X-Slow: 1\r\n");
        closed = slow.closed_within(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << "a head that never ends keeps its connection";

    // A kept-alive connection is closed once idle, after its answer.
    test::Connection kept(app.port());
    // The cookie is needed here: a refused peer is disconnected at once, and this connection has
    // to stay open after its answer.
    kept.send("GET /__mirelda/nothing HTTP/1.1\r\nHost: " + app.host() + "\r\nCookie: " + app.cookie() +
              "\r\n\r\n");
    EXPECT_NE(kept.read_until_seen("Not Found").find("HTTP/1.1 404"), std::string::npos);
    EXPECT_TRUE(kept.closed_within(std::chrono::seconds(3)));
}

TEST(BrowserServer, BodiesAboveTheLimitAreRefusedInEveryTransferForm) {
    // The program's limit is 4 MiB; a smaller one keeps the test quick.
    platform::http::Limits limits;
    // 2 MiB is 2,097,152 bytes, so the first case below announces 2,097,153.
    limits.max_body = 2 * 1024 * 1024;
    BrowserApp app(test::fresh_dir("lib"), limits);
    HeaderList h = app.call_headers();
    // The head is left without its closing blank line, so that each case can add its own way of
    // giving the length.
    std::string head = "POST /__mirelda/ipc/size HTTP/1.1\r\n";
    for (const auto& [k, v] : h) head += k + ": " + v + "\r\n";
    const std::size_t limit = limits.max_body;

    // A length above the limit: refused on the head alone.
    test::Connection announced(app.port());
    announced.send(head + "Content-Length: " + std::to_string(limit + 1) + "\r\n\r\n");
    EXPECT_NE(announced.read_until_seen("\r\n\r\n").find("HTTP/1.1 413"), std::string::npos)
        << announced.received();

    // Chunks adding up to more than the limit.
    test::Connection chunked(app.port());
    chunked.send(head + "Transfer-Encoding: chunked\r\n\r\n");
    // Sending has its own thread, as the answer may come while the body is still on its way.
    std::thread sender([&] {
        std::string chunk(1024 * 1024, 'x');
        char size_line[32];
        // Chunk sizes are written in hexadecimal: 1,048,576 becomes "100000".
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
        chunked.send(std::string("9\r\n{\"pad\":\"x\r\n"));
        // "sent" takes the values 0, 1, 2 and 3 MiB, so up to four chunks go out: 4 MiB, twice the
        // limit. No single chunk is above it, so the server has to keep a running total.
        for (std::size_t sent = 0; sent <= limit + chunk.size(); sent += chunk.size()) {
            if (!chunked.send(size_line + chunk + "\r\n")) break;  // the server closed: refused
        }
        chunked.send("0\r\n\r\n");
    });
    std::string answer = chunked.read_until_seen("\r\n\r\n", std::chrono::seconds(20));
    sender.join();
    EXPECT_NE(answer.find("HTTP/1.1 413"), std::string::npos) << answer.substr(0, 200);
    // Neither refused body reached the command, not even in part.
    EXPECT_EQ(app.calls(), 0);

    // Under the limit, chunks with extensions and a trailer are read as one body.
    test::Connection small(app.port());
    // The sizes 8, 3 and 2 give {"pad":"abc"}, so the command answers 3. Neither the extension
    // after the first size nor the trailer may end up in the body.
    small.send(head + "Transfer-Encoding: chunked\r\n\r\n" + "8;ext=1\r\n{\"pad\":\"\r\n" + "3\r\nabc\r\n" +
               "2\r\n\"}\r\n" + "0\r\nX-Trailer: 1\r\n\r\n");
    EXPECT_NE(small.read_until_seen(R"({"ok":true,"value":3})").find(R"({"ok":true,"value":3})"),
              std::string::npos)
        << small.received();
}

TEST(BrowserServer, ARequestIsRefusedBeforeItsBodyIsRead) {
    BrowserApp app(test::fresh_dir("lib"));
    struct Case {
        const char* what;
        HeaderList headers;
    };
    std::string cookie = app.cookie();
    const std::vector<Case> cases = {
        {"no cookie", {{"Host", app.host()}, {"Origin", app.origin()}}},
        {"a foreign Host",
         {{"Host", "localhost:" + std::to_string(app.port())}, {"Origin", app.origin()}, {"Cookie", cookie}}},
        {"a foreign Origin", {{"Host", app.host()}, {"Origin", "http://evil.example"}, {"Cookie", cookie}}},
    };
    // The largest body the server would take.
    const std::string length =
        "Content-Length: " + std::to_string(platform::http::Limits{}.max_body) + "\r\n";
    for (const auto& c : cases) {
        // A fixed length, chunks, and a client that asks before it sends: the three ways in which
        // a body can be announced.
        for (const std::string& framing :
             {length, std::string("Transfer-Encoding: chunked\r\n"), length + "Expect: 100-continue\r\n"}) {
            std::string head = "POST /__mirelda/ipc/echo HTTP/1.1\r\n";
            for (const auto& [k, v] : c.headers) head += k + ": " + v + "\r\n";
            test::Connection conn(app.port());
            // A server that read the body before checking the request would wait here and miss the
            // 3 seconds.
            conn.send(head + framing + "\r\n");  // and no body at all
            std::string answer = conn.read_until_seen("\r\n\r\n", std::chrono::seconds(3));
            EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << c.what << " " << framing << answer;
            // "100 Continue" would invite the client to send the body, so it must not come before
            // the refusal.
            EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(app.calls(), 0);
}

TEST(BrowserServer, RequestsOnOneConnectionAreAnsweredInTurn) {
    BrowserApp app(test::fresh_dir("lib"));
    std::string head;
    // The headers are shared by the three requests. The blank line is left out, because each one
    // still adds its own framing.
    for (const auto& [k, v] : app.call_headers()) head += k + ": " + v + "\r\n";
    test::Connection conn(app.port());
    // Three requests in one write: each is answered after the one before.
    conn.send("POST /__mirelda/ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 7\r\n\r\n{\"a\":1}" +
              "POST /__mirelda/ipc/echo HTTP/1.1\r\n" + head + "Content-Length: 7\r\n\r\n{\"a\":2}" +
              "GET /__mirelda/nothing HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n");
    // The last request asks for the connection to be closed, so once it is, all the answers have
    // been received.
    EXPECT_TRUE(conn.closed_within(std::chrono::seconds(5)));
    const std::string& all = conn.received();
    auto first = all.find(R"({"ok":true,"value":{"a":1}})");
    auto second = all.find(R"({"ok":true,"value":{"a":2}})");
    auto third = all.find("HTTP/1.1 404");
    // The three are checked for presence first: npos is the greatest value, so the comparison of
    // positions would also hold with the third answer absent.
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_NE(second, std::string::npos) << all;
    EXPECT_NE(third, std::string::npos) << all;
    EXPECT_TRUE(first < second && second < third) << all;
}

// `mirelda --serve` as the end-to-end tests start it.
class ServeProcess {
  public:
    // Starts the program in a child process and reads its standard output until the first line is
    // complete. On any failure the port stays 0, which the test checks before going on.
    explicit ServeProcess(const fs::path& root) {
        int out[2];
        // Both ends close by themselves when the program is executed. The copy made by dup2 as
        // descriptor 1 does not inherit that flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            // The child gets an empty input. Its errors go to a file, which the test prints if no
            // address came.
            int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            int err = ::open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0644);
            ::dup2(err, 2);
            ::setenv("MIRELDA_LIBRARY", (root / "Mirelda").c_str(), 1);
            ::setenv("MIRRELDA_GLOBAL_CONFIG", (root / "settings" / "v3.json").c_str(), 1);
            ::setenv("LOCALAPPDATA", (root / "lad").c_str(), 1);
            ::execl(MIRELDA_BIN, MIRELDA_BIN, "--serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its writing end just before. As long as it held one, reading would
        // never reach the end if the program died without a word.
        out_ = out[0];
        std::string line =
            test::read_until(out_, [](const std::string& s) { return s.find('\n') != std::string::npos; });
        std::smatch m;
        // The line must start with the address and end right after the token, so any output before
        // it makes the match fail.
        if (std::regex_search(
                line, m, std::regex(R"(^MIRELDA_URL=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n)"))) {
            port_ = std::stoi(m[1]);
            token_ = m[2];
        }
        first_output_ = line;
    }
    ~ServeProcess() {
        // The pid is -1 if the pipe or the fork failed, and kill with -1 would signal every
        // process this user may signal. Otherwise the wait reaps the child, so the program has
        // ended before the test goes on.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // Kept even when it does not match, for the message of the failed check.
    const std::string& first_output() const { return first_output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string token_;
    std::string first_output_;
};

TEST(ServeMode, TheProgramServesTheCoreAndItsEventsAtThePrintedAddress) {
    fs::path root = test::fresh_dir("serve");
    test::write_file(root / "Mirelda" / "Vacances" / "a.jpg", "jpeg");
    ServeProcess program(root);
    // An assertion, since nothing after it makes sense without a port. The message shows what the
    // program wrote on both outputs.
    ASSERT_NE(program.port(), 0) << program.first_output() << test::read_file(root / "stderr.txt");
    std::string host = "127.0.0.1:" + std::to_string(program.port());
    auto exchange = http_request(program.port(), "GET", "/?token=" + program.token(), {{"Host", host}});
    ASSERT_EQ(exchange.status, 302);
    std::string cookie = exchange.header("set-cookie").substr(0, exchange.header("set-cookie").find(';'));
    HeaderList page{{"Host", host}, {"Cookie", cookie}};
    HeaderList calls{{"Host", host}, {"Origin", "http://" + host}, {"Cookie", cookie}};

    auto index = http_request(program.port(), "GET", "/", page);
    EXPECT_EQ(index.status, 200);
    // This page comes from the program's own interface, so only the element that it mounts on is
    // looked for.
    EXPECT_NE(index.body.find("<div id=\"root\"></div>"), std::string::npos) << index.body;

    test::EventStream stream(program.port(), page);
    ASSERT_TRUE(stream.wait_for(": connected"));
    // No task has the id "x". Cancelling it still answers null and makes the core publish its list
    // of tasks, which is empty, so one call covers both the reply and the stream.
    auto reply = http_request(program.port(), "POST", "/__mirelda/ipc/task_control", calls,
                              R"({"id":"x","action":"cancel"})");
    EXPECT_EQ(reply.body, R"({"ok":true,"value":null})");
    EXPECT_TRUE(stream.wait_for(R"(data: {"event":"task-progress","payload":{"tasks":[]}})"))
        << stream.received();

    // The message names the key that is missing and comes back in the envelope like any other
    // failure.
    auto missing_arg =
        http_request(program.port(), "POST", "/__mirelda/ipc/task_control", calls, R"({"id":"x"})");
    EXPECT_EQ(
        missing_arg.body,
        R"({"ok":false,"error":"invalid args `action` for command `task_control`: command task_control missing required key action"})");
    auto unknown = http_request(program.port(), "POST", "/__mirelda/ipc/nope", calls, "{}");
    EXPECT_EQ(unknown.body, R"({"ok":false,"error":"Command nope not found"})");

    auto file =
        http_request(program.port(), "GET", asset_target(root / "Mirelda" / "Vacances" / "a.jpg"), page);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "jpeg");
    // The settings file exists only if the program wrote it, but it lies outside the library, so
    // the answer is 403 either way and does not tell which.
    auto settings = http_request(program.port(), "GET", asset_target(root / "settings" / "v3.json"), page);
    EXPECT_EQ(settings.status, 403);
}

}  // namespace
}  // namespace mirelda
