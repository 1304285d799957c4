// The window's media route: a loopback HTTP server that answers only
// requests carrying its secret, addressed to its own host, for the files the
// asset scheme serves, with byte ranges.
#include "platform/browser/media_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/url_text.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::HeaderList;
using test::http_request;

// Runs a media route over one library folder for the length of a test and splits its address into
// the port, secret and host that requests need. The library is copied into the callback, so the
// caller's path need not outlive this object. The private folder's list names thumbs and previews,
// the subfolders of .mirelda the tests expect to be served.
struct Route {
    explicit Route(const fs::path& library)
        : route(std::make_unique<platform::MediaRoute>(
              [library]() -> std::optional<std::string> { return library.string(); },
              std::vector<platform::PrivateFolder>{{".mirelda", {"thumbs", "previews"}}})) {
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // are recorded with ADD_FAILURE and the setup carries on. The port then stays 0 if no
        // address could be read.
        auto listening = route->listen();
        if (!listening.ok()) ADD_FAILURE() << error_text(listening.error());
        auto started = route->start();
        if (!started.ok()) ADD_FAILURE() << error_text(started.error());
        std::smatch m;
        base = route->base();
        // The whole address must match: loopback, a port, a secret of exactly 32 lowercase hex
        // digits and a closing slash. The captures point into base, which is why the address is
        // stored in the member before it is matched.
        if (std::regex_match(base, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{32})/)"))) {
            port = std::stoi(m[1]);
            secret = m[2];
        } else {
            ADD_FAILURE() << base;
        }
        host = "127.0.0.1:" + std::to_string(port);
    }

    // The request target of a file's address, as the page builds it.
    std::string target(const fs::path& p, const std::string& key) const {
        // The key is a parameter, not the stored secret, so that a test can build an otherwise
        // correct target with a wrong one.
        return "/" + key + "/" + platform::percent_encode_component(p.string());
    }
    // Sends a request with the right secret and the right Host, so a refusal seen through this
    // helper comes from the file, the method or the extra headers.
    test::HttpReply get(const fs::path& p, HeaderList extra = {}, const std::string& method = "GET") const {
        HeaderList headers{{"Host", host}};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return http_request(port, method, target(p, secret), headers);
    }

    std::unique_ptr<platform::MediaRoute> route;
    std::string base;
    std::string secret;
    std::string host;
    int port = 0;
};

TEST(MediaRoute, ItsAddressIsLoopbackWithASecretOfItsOwn) {
    fs::path lib = test::fresh_dir("lib");
    Route a(lib);
    Route b(lib);
    EXPECT_EQ(a.route->origin(), "http://127.0.0.1:" + std::to_string(a.port));
    // Both servers are alive at once, so they cannot share a port. The secrets must differ as
    // well, or the address of one would open the other.
    EXPECT_NE(a.port, b.port);
    EXPECT_NE(a.secret, b.secret);
}

TEST(MediaRoute, ARequestWithoutTheSecretOrOnAnotherHostIsRefused) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / "clip.mp4", "video bytes");
    Route r(lib);
    const std::string path = platform::percent_encode_component((lib / "clip.mp4").string());
    std::string wrong = r.secret;
    // Only the last digit changes, to another valid one (a final 'a' becomes '0', a final '0'
    // becomes '1'), so the length and alphabet stay right and only the comparison can refuse it.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    struct Case {
        std::string what;
        std::string target;
        std::string host;
        int status;
    };
    // Each case spoils either the target or the host and keeps the other right, so one check
    // cannot hide the absence of the other. The cut secret has 31 digits and the lengthened one
    // 33, which catches a comparison that stops at the shorter text.
    const std::vector<Case> cases = {
        {"no secret", "/" + path, r.host, 403},
        {"a wrong secret", r.target(lib / "clip.mp4", wrong), r.host, 403},
        {"a secret cut short", r.target(lib / "clip.mp4", r.secret.substr(0, 31)), r.host, 403},
        {"a secret with more after it", r.target(lib / "clip.mp4", r.secret + "0"), r.host, 403},
        {"the secret as a query", "/" + path + "?token=" + r.secret, r.host, 403},
        {"the secret and no path", "/" + r.secret, r.host, 403},
        {"another host name", r.target(lib / "clip.mp4", r.secret), "localhost:" + std::to_string(r.port),
         403},
        {"another port", r.target(lib / "clip.mp4", r.secret), "127.0.0.1:1", 403},
    };
    for (const auto& c : cases) {
        auto reply = http_request(r.port, "GET", c.target, {{"Host", c.host}});
        EXPECT_EQ(reply.status, c.status) << c.what;
        // The status alone would not show that the file's bytes had been sent along with the
        // refusal.
        EXPECT_EQ(reply.body.find("video bytes"), std::string::npos) << c.what;
    }
    auto no_host = http_request(r.port, "GET", r.target(lib / "clip.mp4", r.secret), {});
    EXPECT_EQ(no_host.status, 403);
    // Two Host lines are refused even though both carry the right value.
    auto two_hosts = http_request(r.port, "GET", r.target(lib / "clip.mp4", r.secret),
                                  {{"Host", r.host}, {"Host", r.host}});
    EXPECT_EQ(two_hosts.status, 403);
    // The secret and host are right here, so 405 comes from the method alone. HEAD is accepted, as
    // the range test shows.
    for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
        auto reply = http_request(r.port, method, r.target(lib / "clip.mp4", r.secret), {{"Host", r.host}});
        EXPECT_EQ(reply.status, 405) << method;
        EXPECT_EQ(reply.body.find("video bytes"), std::string::npos) << method;
    }
    // And with the secret, the file.
    auto served = r.get(lib / "clip.mp4");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "video bytes");
    EXPECT_EQ(served.header("content-type"), "video/mp4");
}

TEST(MediaRoute, ItServesOnlyWhatTheAssetSchemeServes) {
    // The library sits one level below the fresh folder, which leaves room for neighbours that
    // must not be served. The files' contents, "served" or "private", tell from a reply's body
    // which kind was read.
    fs::path root = test::fresh_dir("route");
    fs::path lib = root / "Mirelda";
    fs::path data = lib / ".mirelda";
    test::write_file(lib / "Vacances" / "clip.mp4", "served");
    test::write_file(data / "previews" / "7.jpg", "served");
    test::write_file(data / "catalog.sqlite", "private");
    test::write_file(root / "outside.mp4", "private");
    // This path begins with the same characters as the library's, so comparing the texts without
    // regard to the folder boundary would let it through.
    test::write_file(root / "Mirelda-bis" / "clip.mp4", "private");
    // The link's own path lies inside the library while its target does not, so the decision has
    // to rest on where the path really leads.
    fs::create_symlink(root / "outside.mp4", lib / "raccourci.mp4");
    Route r(lib);
    for (const auto& p : {lib / "Vacances" / "clip.mp4", data / "previews" / "7.jpg"}) {
        auto reply = r.get(p);
        EXPECT_EQ(reply.status, 200) << p;
        EXPECT_EQ(reply.body, "served") << p;
    }
    // Joining paths does not normalise them, so the ".." entry is still there when the request
    // target is built.
    const std::vector<fs::path> refused = {
        root / "outside.mp4",
        lib / ".." / "outside.mp4",
        root / "Mirelda-bis" / "clip.mp4",
        lib / "raccourci.mp4",
        data / "catalog.sqlite",
        lib / "Vacances",  // a folder: no listing
        lib,
        "/etc/passwd",
        "Vacances/clip.mp4",  // a relative path
    };
    for (const auto& p : refused) {
        auto reply = r.get(p);
        EXPECT_EQ(reply.status, 403) << p;
        EXPECT_EQ(reply.body.find("private"), std::string::npos) << p;
        // A listing of Vacances would name clip.mp4, and so would a refusal that repeated the
        // requested path.
        EXPECT_EQ(reply.body.find("clip.mp4"), std::string::npos) << p;
    }
    // A missing file inside the library gives 404, unlike the 403 for places that are not served.
    EXPECT_EQ(r.get(lib / "absent.mp4").status, 404);
}

TEST(MediaRoute, ARangeRequestGets206WithThoseBytes) {
    fs::path lib = test::fresh_dir("lib");
    // The size is 307207 bytes, so the last valid offset is 307206. The pattern makes a body taken
    // from a wrong offset show up in the comparison.
    std::string bytes = test::pattern_bytes(300 * 1024 + 7, 3);
    test::write_file(lib / "clip.mp4", bytes);
    Route r(lib);
    const std::string size = std::to_string(bytes.size());
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"bytes=0-1", 206, "bytes 0-1/" + size, bytes.substr(0, 2)},
        {"bytes=1000-1999", 206, "bytes 1000-1999/" + size, bytes.substr(1000, 1000)},
        {"bytes=200000-", 206, "bytes 200000-" + std::to_string(bytes.size() - 1) + "/" + size,
         bytes.substr(200000)},
        {"bytes=-10", 206,
         "bytes " + std::to_string(bytes.size() - 10) + "-" + std::to_string(bytes.size() - 1) + "/" + size,
         bytes.substr(bytes.size() - 10)},
        {"bytes=" + size + "-", 416, "bytes */" + size, ""},
    };
    for (const auto& c : cases) {
        auto reply = r.get(lib / "clip.mp4", {{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(reply.header("content-range"), c.content_range) << c.range;
        // The 416 reply's length and body are not compared; its status and Content-Range are.
        if (c.status == 206) {
            EXPECT_EQ(reply.header("content-length"), std::to_string(c.body.size())) << c.range;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes.
            EXPECT_TRUE(reply.body == c.body) << c.range << ": " << reply.body.size() << " bytes";
        }
    }
    auto whole = r.get(lib / "clip.mp4");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("accept-ranges"), "bytes");
    EXPECT_TRUE(whole.body == bytes) << whole.body.size();
    // HEAD announces the full length but sends no body.
    auto head = r.get(lib / "clip.mp4", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), size);
    EXPECT_EQ(head.body, "");
}

TEST(MediaRoute, NoOtherOriginIsLetRead) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / "clip.mp4", "video bytes");
    Route r(lib);
    // The request itself still succeeds. What keeps another origin's script from reading the reply
    // is the browser, which needs the allow-origin header that is checked to be empty here.
    for (const std::string origin : {"mirelda://app", "http://evil.example", "null"}) {
        auto reply = r.get(lib / "clip.mp4", {{"Origin", origin}});
        EXPECT_EQ(reply.status, 200) << origin;
        EXPECT_EQ(reply.header("access-control-allow-origin"), "") << origin;
        EXPECT_EQ(reply.header("access-control-allow-credentials"), "") << origin;
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << origin;
    }
}

TEST(MediaRoute, WithoutALibraryEveryFileIsRefused) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / "clip.mp4", "video bytes");
    // Built directly because the Route helper always supplies a library, while this callback
    // reports none.
    platform::MediaRoute route([]() -> std::optional<std::string> { return std::nullopt; }, {});
    ASSERT_TRUE(route.listen().ok());
    ASSERT_TRUE(route.start().ok());
    std::string base = route.base();
    std::string host = base.substr(7, base.find('/', 7) - 7);
    int port = std::stoi(host.substr(host.find(':') + 1));
    // Taken from that same slash on, the address keeps its secret, so the 403 below is due to the
    // absent library and not to a bad request.
    std::string target =
        base.substr(base.find('/', 7)) + platform::percent_encode_component((lib / "clip.mp4").string());
    auto reply = http_request(port, "GET", target, {{"Host", host}});
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body.find("video bytes"), std::string::npos);
}

}  // namespace
}  // namespace mirelda
