// Semantic versions as the update check compares them: major, minor and
// patch numerically; a version without pre-release above one with; two
// pre-releases identifier by identifier (numeric ones numerically and below
// alphanumeric ones, alphanumeric ones by their bytes, a shorter list below a
// longer one that begins the same); then the build metadata the same way, a
// version with build metadata above the same version without.  Pure.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mirelda::update {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // major.minor.patch, "-" and the pre-release, "+" and the build metadata.
    std::string text() const;
};

// Leading "v" characters are dropped first (v0.4.0 is 0.4.0).
Result<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace mirelda::update
