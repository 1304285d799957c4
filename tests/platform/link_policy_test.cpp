// What the desktop window does with each navigation: follow its own pages,
// hand web, mail and telephone links to the default program, refuse the rest.
#include "platform/link_policy.h"

#include <gtest/gtest.h>

namespace mirelda::platform {
namespace {

using D = LinkDecision;

TEST(LinkPolicy, SchemesForTheDefaultProgram) {
    struct Case {
        const char* uri;
        bool opens;
    };
    const Case cases[] = {
        {"http://example.org/", true},
        {"https://example.org/a?b=c#d", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"mailto:anne@example.org", true},
        {"tel:+33123456789", true},
        {"file:///etc/passwd", false},
        {"mirelda://app/index.html", false},
        {"asset://localhost/%2Fhome%2Fx.jpg", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.org/", false},
        {"smb://server/share", false},
        {"sms:+33123456789", false},
        {"about:blank", false},
        {"httpx://example.org/", false},
        {"xhttp://example.org/", false},
        {" https://example.org/", false},
        {"/relative/https://x", false},
        {"https", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opens_with_default_program(c.uri), c.opens) << c.uri;
    }
}

// A left click on a link, with what the page asked and the keys held.
LinkNavigation click(const char* uri) {
    LinkNavigation n;
    n.uri = uri;
    n.link_clicked = true;
    n.mouse_button = 1;
    return n;
}

LinkNavigation blank(const char* uri) {
    // Starts from a left click, so a case built on this one differs from a plain click only in the
    // window it asks for.
    LinkNavigation n = click(uri);
    n.new_window = true;
    n.target = "_blank";
    return n;
}

TEST(LinkPolicy, DecisionsForEachKindOfNavigation) {
    // Takes the navigation by value, so each case alters a copy of its own and names only what
    // differs from the base.
    auto with = [](LinkNavigation n, auto change) {
        change(n);
        return n;
    };
    struct Case {
        const char* name;
        LinkNavigation nav;
        LinkDecision decision;
    };
    // Its scheme is one the default program may open, so where a case with this address is
    // refused, the cause is the gesture or the target, not the scheme.
    const char* web = "https://example.org/aide";
    // A web link opens outside only when the user asked for another window, by a _blank target,
    // ctrl or shift. Button 0 is the keyboard and counts like the left button; buttons 2 and 3 do
    // not. Alt or meta refuses even where the rest would open, as in alt+ctrl. A window with any
    // name but _blank is refused. The window's own pages are followed in place, with ctrl too, but
    // never get a second window.
    const Case cases[] = {
        {"_blank link to the web", blank(web), D::OpenWithDefaultProgram},
        {"_blank link to a mail address", blank("mailto:anne@example.org"), D::OpenWithDefaultProgram},
        {"_blank link to a telephone number", blank("tel:+33123456789"), D::OpenWithDefaultProgram},
        {"_blank link from the keyboard", with(blank(web), [](auto& n) { n.mouse_button = 0; }),
         D::OpenWithDefaultProgram},
        {"ctrl-click on a plain link", with(click(web), [](auto& n) { n.ctrl = true; }),
         D::OpenWithDefaultProgram},
        {"shift-click on a plain link", with(click(web), [](auto& n) { n.shift = true; }),
         D::OpenWithDefaultProgram},
        {"ctrl-click on a link that asks for a window", with(blank(web), [](auto& n) { n.ctrl = true; }),
         D::OpenWithDefaultProgram},
        {"plain click on a web link", click(web), D::Refuse},
        {"_blank link to a local file", blank("file:///etc/passwd"), D::Refuse},
        {"ctrl-click on a local file", with(click("file:///etc/passwd"), [](auto& n) { n.ctrl = true; }),
         D::Refuse},
        {"_blank link to javascript:", blank("javascript:alert(1)"), D::Refuse},
        {"link to a named window", with(blank(web), [](auto& n) { n.target = "aide"; }), D::Refuse},
        {"alt-click on a _blank link", with(blank(web), [](auto& n) { n.alt = true; }), D::Refuse},
        {"meta-click on a _blank link", with(blank(web), [](auto& n) { n.meta = true; }), D::Refuse},
        {"alt+ctrl-click", with(click(web), [](auto& n) { n.alt = n.ctrl = true; }), D::Refuse},
        {"middle click on a _blank link", with(blank(web), [](auto& n) { n.mouse_button = 2; }), D::Refuse},
        {"right click on a _blank link", with(blank(web), [](auto& n) { n.mouse_button = 3; }), D::Refuse},
        {"window.open from a script", with(blank(web), [](auto& n) { n.link_clicked = false; }), D::Refuse},
        {"script navigation with ctrl held",
         with(click(web),
              [](auto& n) {
                  // Ctrl held while a script navigates is no request by the user: without a
                  // clicked link the web address stays refused.
                  n.link_clicked = false;
                  n.ctrl = true;
              }),
         D::Refuse},
        {"own page in place", with(click("mirelda://app/index.html"), [](auto& n) { n.app_uri = true; }),
         D::Follow},
        {"own page with ctrl", with(click("mirelda://app/x"), [](auto& n) { n.app_uri = n.ctrl = true; }),
         D::Follow},
        {"own page in a new window",
         with(blank("mirelda://app/index.html"), [](auto& n) { n.app_uri = true; }), D::Refuse},
        {"reload of the own page",
         with(click("mirelda://app/"),
              [](auto& n) {
                  // A reload comes without a click. That refuses a web address, but the
                  // application's own page is followed all the same.
                  n.link_clicked = false;
                  n.app_uri = true;
              }),
         D::Follow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_link(c.nav), c.decision) << c.name;
    }
}

}  // namespace
}  // namespace mirelda::platform
