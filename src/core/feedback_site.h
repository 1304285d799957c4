// Where the feedback form may be sent: the origin (scheme, host and port)
// named by MIRELDA_FEEDBACK_SITE.  The program has no site of its own, so
// without the variable the form sends nothing anywhere.  The origin goes
// into the page's content policy, so only a plain origin is taken: https,
// or http to the loopback interface; anything else counts as no site.
#pragma once

#include <string>
#include <string_view>

namespace mirelda {

// The origin `value` names, as "scheme://host[:port]" in lower case; empty
// when it names none that may be used.
std::string feedback_site_from(std::string_view value);

// The origin of MIRELDA_FEEDBACK_SITE, or empty.
std::string feedback_site();

}  // namespace mirelda
