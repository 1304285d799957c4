// The bridge's pieces that both window backends share: the envelope, the
// admission of the window layer's own operations, and their arguments.
#include "platform/window_ops.h"

#include <gtest/gtest.h>

#include "platform/interface_files.h"
#include "platform/url_text.h"

namespace mirelda::platform {
namespace {

// Grants the four operations to the window labelled `main` only. The tests below admit names
// against this set, or against a narrower one built in place.
UiCapability capability() {
    return {{"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open", "plugin:process|restart"},
            "main"};
}

TEST(Envelope, RepliesAndErrorsHaveOneForm) {
    EXPECT_EQ(envelope_ok(R"({"a":[1,2]})"), R"({"ok":true,"value":{"a":[1,2]}})");
    EXPECT_EQ(envelope_ok("null"), R"({"ok":true,"value":null})");
    EXPECT_EQ(envelope_error("Dossier introuvable."), R"({"ok":false,"error":"Dossier introuvable."})");
    // The right side is a raw string, so its `\"`, `\\` and `\n` are backslash pairs: the quote,
    // the backslash and the newline of the message must each come out escaped.
    EXPECT_EQ(envelope_error("Fichier introuvable : \"a\\b\"\n"),
              R"({"ok":false,"error":"Fichier introuvable : \"a\\b\"\n"})");
    // A lone 0xFF byte is not UTF-8. It comes out as U+FFFD (EF BF BD), so a message with broken
    // bytes, such as an odd file name, still gives an envelope that parses as JSON.
    EXPECT_EQ(envelope_error("\xff"), "{\"ok\":false,\"error\":\"\xef\xbf\xbd\"}");
}

TEST(WindowOperations, OnlyTheFourOperationsOfThePageExistAndOnlyForTheMainWindow) {
    struct Case {
        const char* name;
        const char* window;
        // Either the admitted operation or the refusal's text. The whole variant is compared, so
        // the right text in place of an operation cannot pass.
        std::variant<WindowOp, std::string> outcome;
    };
    // The refusal names the window only when the operation is granted but the window is wrong. The
    // last row ends in a space: names match exactly, without trimming, and the space shows as a
    // double one in the text.
    const Case cases[] = {
        {"plugin:event|listen", "main", WindowOp::Listen},
        {"plugin:event|unlisten", "main", WindowOp::Unlisten},
        {"plugin:dialog|open", "main", WindowOp::DialogOpen},
        {"plugin:process|restart", "main", WindowOp::Restart},
        {"plugin:dialog|open", "second", std::string("plugin:dialog|open not allowed on window second")},
        {"plugin:dialog|save", "main", std::string("plugin:dialog|save not allowed")},
        {"plugin:event|emit", "main", std::string("plugin:event|emit not allowed")},
        {"plugin:fs|read", "main", std::string("plugin:fs|read not allowed")},
        {"plugin:updater|check", "main", std::string("plugin:updater|check not allowed")},
        {"plugin:opener|open_path", "main", std::string("plugin:opener|open_path not allowed")},
        {"plugin:event|listen ", "main", std::string("plugin:event|listen  not allowed")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(admit_window_operation(capability(), c.name, c.window), c.outcome) << c.name;
    // An operation the layer has but the set does not grant is refused too.
    UiCapability narrow{{"plugin:event|listen"}, "main"};
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ(admit_window_operation(narrow, "plugin:process|restart", "main"),
              (std::variant<WindowOp, std::string>(std::string("plugin:process|restart not allowed"))));
    // `plugin:x` is none of the operations above and still answers true, so true here is about the
    // form of the name and is not an admission.
    EXPECT_TRUE(is_window_operation("plugin:x"));
    EXPECT_FALSE(is_window_operation("bootstrap"));
}

TEST(WindowOperations, SubscriptionsCheckTheirArgumentsAndNumberTheListeners) {
    // One object takes all the calls, because the numbers it gives out depend on the calls before.
    EventSubscriptions subs;
    auto listen = [&](const char* text) { return subs.listen(nlohmann::json::parse(text)); };
    // The reply's text is the listener's number, counted from 1 across event names. The second
    // call shows that `target` and `handler` may be left out.
    EXPECT_EQ(listen(R"({"event":"thumb-ready","target":{"kind":"Any"},"handler":1})").text, "1");
    EXPECT_EQ(listen(R"({"event":"faces-progress"})").text, "2");
    OpReply bad = listen(R"({"event":"a b"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text,
              "invalid args `event` for command `listen`: Event name must include only alphanumeric "
              "characters, `-`, "
              "`/`, `:` and `_`.");
    EXPECT_EQ(listen("{}").text,
              "invalid args `event` for command `listen`: command listen missing required key event");
    // The number 1 is the one that `listen` gave for `thumb-ready` above; `unlisten` needs it
    // along with the event name.
    EXPECT_TRUE(subs.unlisten(nlohmann::json::parse(R"({"event":"thumb-ready","eventId":1})")).ok);
    EXPECT_EQ(subs.unlisten(nlohmann::json::parse(R"({"event":"thumb-ready"})")).text,
              "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId");
}

TEST(WindowOperations, DialogOptionsAreReadFromTheirMember) {
    // The result holds either the options or an error text. Asking `std::get` for the wrong one
    // throws, which fails the test.
    auto read = [](const char* text) { return read_dialog_options(nlohmann::json::parse(text)); };
    auto o = std::get<DialogOptions>(read(
        R"({"options":{"directory":true,"multiple":false,"title":"Dossier de la copie de sauvegarde"}})"));
    EXPECT_TRUE(o.directory);
    EXPECT_FALSE(o.multiple);
    EXPECT_EQ(o.title, "Dossier de la copie de sauvegarde");
    EXPECT_FALSE(o.default_path);
    // Without an `options` member the read succeeds and gives the defaults, whereas one that is
    // present but malformed is an error.
    auto none = std::get<DialogOptions>(read("{}"));
    EXPECT_FALSE(none.directory);
    // A string is not converted to a boolean.
    EXPECT_EQ(std::get<std::string>(read(R"({"options":{"directory":"yes"}})")),
              "invalid args `options` for command `open`: ill-typed member");
    EXPECT_EQ(std::get<std::string>(read(R"({"options":[1]})")),
              "invalid args `options` for command `open`: expected a map");
}

TEST(InterfaceFiles, PathsFollowTheServingRules) {
    AppContext ctx;
    // Knows exact keys only, so each other spelling in the table below has to be resolved by
    // `serve_interface_file` itself.
    ctx.asset = [](std::string_view key) -> std::optional<std::string> {
        if (key == "/index.html") return std::string("index");
        if (key == "/assets/index-7rc878k5.css") return std::string("css");
        if (key == "/about.html") return std::string("about");
        if (key == "/guide/index.html") return std::string("guide");
        if (key == "/vite.svg") return std::string("svg");
        return std::nullopt;
    };
    struct Case {
        const char* path;
        const char* body;
        const char* type;
    };
    // `/about` gains `.html`, `/guide` gains `/index.html`, a final slash is dropped and `%2F` is
    // decoded in either case before the lookup. `/settings` matches no key and falls back to the
    // index page, still with status 200.
    const Case cases[] = {
        {"", "index", "text/html"},
        {"/", "index", "text/html"},
        {"/index", "index", "text/html"},
        {"/settings", "index", "text/html"},
        {"/assets/index-7rc878k5.css/", "css", "text/css"},
        {"/assets%2Findex-7rc878k5.css", "css", "text/css"},
        {"/assets%2findex-7rc878k5.css", "css", "text/css"},
        {"/about", "about", "text/html"},
        {"/guide", "guide", "text/html"},
        {"/vite.svg", "svg", "image/svg+xml"},
        {"/../index.html", "index", "text/html"},
    };
    for (const auto& c : cases) {
        InterfaceResponse r = serve_interface_file(ctx, c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
    }
    AppContext empty;
    empty.asset = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // Not even the index page exists here, so the fallback has nothing to give. The text shows the
    // decoded path without its leading slash: `%20` becomes a space and the invalid byte `%ff`
    // becomes U+FFFD.
    InterfaceResponse missing = serve_interface_file(empty, "/a%20b%ff");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.content_type, "text/plain");
    EXPECT_EQ(missing.body, "asset not found: a b\xef\xbf\xbd");
}

TEST(UrlText, ComponentsRoundTrip) {
    // Slashes are encoded too, so a whole path fits in one URL component. `é` is two bytes in
    // UTF-8 and gives two escapes, `%C3%A9`.
    EXPECT_EQ(percent_encode_component("/home/é t/#1.jpg"), "%2Fhome%2F%C3%A9%20t%2F%231.jpg");
    EXPECT_EQ(percent_decode("%2Fhome%2F%C3%A9%20t%2F%231.jpg"), "/home/é t/#1.jpg");
    // A `%` without two hexadecimal digits after it stays as it is and is no error.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    // The plus sign is not a space here, unlike in form encoding.
    EXPECT_EQ(percent_decode("a+b"), "a+b");
}

}  // namespace
}  // namespace mirelda::platform
