// The update manifest the maker's site serves, read whole before anything is
// compared: `version` (or `name`), `notes`, `pub_date` (RFC 3339),
// `platforms` (platform key to `url` and `signature`), else the top-level
// `url` and `signature`.  Other keys are ignored.  Pure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "update/semver.h"

namespace mirelda::update {

struct ManifestEntry {
    std::string url;
    std::string signature;
};

struct Manifest {
    SemVer version;
    // Present when the manifest has a `platforms` object.
    std::optional<std::map<std::string, ManifestEntry>> platforms;
    // The top-level entry, used only without `platforms`.
    ManifestEntry everywhere;
};

// The manifest, or the text of its first fault (the JSON reader's, or
// "missing field `version`", "invalid value for `pub_date`: {}", …).
Result<Manifest> parse_manifest(std::string_view body);

// The empty text when `text` is an RFC 3339 date-time, else what is wrong.
std::string rfc3339_fault(std::string_view text);

// The platform keys looked up in `platforms`, the first present winning.
inline constexpr std::string_view kPlatformKeys[] = {"linux-x86_64-deb", "linux-x86_64"};

// The entry for this platform; fails with "None of the fallback platforms
// `[…]` were found in the response `platforms` object".
Result<ManifestEntry> entry_for_platform(const Manifest& manifest);

}  // namespace mirelda::update
