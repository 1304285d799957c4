// The feedback form's site, taken only as a plain origin that the page's
// content policy can carry.
#include "core/feedback_site.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mirelda {
namespace {

TEST(FeedbackSite, TakesOnlyAPlainHttpsOriginOrTheLoopbackOverHttp) {
    // Each pair is a raw value and the origin expected from it, where an empty origin means the
    // value is refused. Ports 0 and 65536 sit just outside the valid range of 1 to 65535.
    const std::pair<const char*, const char*> cases[] = {
        {"https://retours.example.org", "https://retours.example.org"},
        {"HTTPS://Retours.Example.org/", "https://retours.example.org"},
        {"https://retours.example.org:8443", "https://retours.example.org:8443"},
        {"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"", ""},
        {"retours.example.org", ""},
        {"http://retours.example.org", ""},  // plain http leaves the computer
        {"ftp://127.0.0.1", ""},
        {"https://retours.example.org/envoi", ""},  // a path is no origin
        {"https://retours.example.org?x=1", ""},
        {"https://a.example; script-src *", ""},  // would widen the policy
        {"https://a.example https://b.example", ""},
        {"https://user@a.example", ""},
        {"https://a.example:0", ""},
        {"https://a.example:65536", ""},
        {"https://a.example:", ""},
        {"https://", ""},
        {"https://.example", ""},
        {"https://a..example", ""},
        {"https://[::2]:9000", ""},
        {"https://*.example", ""},
    };
    for (const auto& [value, origin] : cases) EXPECT_EQ(feedback_site_from(value), origin) << value;
}

TEST(FeedbackSite, ComesFromTheEnvironmentAndIsNoneWithout) {
    // A value inherited from the shell that runs the tests would break the first check, so the
    // variable is cleared first.
    unsetenv("MIRELDA_FEEDBACK_SITE");
    EXPECT_EQ(feedback_site(), "");
    // The last argument makes setenv replace an existing value. The calls to feedback_site give
    // different answers within one process, so a result cached from the first call would fail
    // here.
    setenv("MIRELDA_FEEDBACK_SITE", "http://127.0.0.1:5000/", 1);
    EXPECT_EQ(feedback_site(), "http://127.0.0.1:5000");
    setenv("MIRELDA_FEEDBACK_SITE", "http://outside.example", 1);
    EXPECT_EQ(feedback_site(), "");
    // The environment is shared by the whole process, so nothing is left behind for later tests.
    unsetenv("MIRELDA_FEEDBACK_SITE");
}

}  // namespace
}  // namespace mirelda
