/*
 * Parses versions from the outside in and puts them in order. The parser cuts off the build
 * metadata, then the pre-release, and requires exactly three numbers in what is left; the
 * comparison goes the other way, from the numbers to the build metadata. Identifiers stay text in
 * both lists, and whether one counts as a number is decided again at each comparison. No function
 * here keeps state.
 */
#include "update/semver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>

namespace mirelda::update {

namespace {

// Looks at the digits without converting them, so an identifier may be longer than any integer
// type holds. Empty text is not numeric, which is how the middle part of "1..2" gets refused.
bool is_numeric(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_identifier(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '-') return false;
    }
    return true;
}

// Returns at least one part: empty text gives one empty part. "1.0.0-" therefore fails the
// identifier check instead of passing as a version without a pre-release.
std::vector<std::string> split_dots(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Build identifiers "01" and "1" compare equal here although their texts differ, so equal versions
// need not have equal text.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    bool an = is_numeric(a);
    bool bn = is_numeric(b);
    if (an && bn) {
        // Without leading zeros (checked when parsed for pre-releases), the
        // longer number is the greater; build numbers may have them.
        std::string_view x = a;
        std::string_view y = b;
        while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
        while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
        // Length decides first, so nothing is converted and nothing can overflow: "9" is below
        // "10" by length. At equal length byte order is numeric order, as with "19" and "20".
        if (x.size() != y.size()) return x.size() <=> y.size();
        return x.compare(y) <=> 0;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto c = compare_identifiers(a[i], b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

}  // namespace

// Parsing refuses leading zeros in the three numbers and keeps identifiers as written, so a parsed
// version gives back its input minus the leading "v" letters.
std::string SemVer::text() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + fmt::format("{}", fmt::join(pre, "."));
    if (!build.empty()) out += "+" + fmt::format("{}", fmt::join(build, "."));
    return out;
}

Result<SemVer> parse_semver(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    auto bad = [&](std::string_view why) {
        return AppError::io_other(fmt::format("invalid semantic version `{}`: {}", text, why));
    };
    SemVer v;
    // The plus is looked for before the hyphen because build metadata may hold hyphens:
    // "1.0.0+a-b" has no pre-release.
    std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        v.build = split_dots(rest.substr(plus + 1));
        for (const auto& id : v.build) {
            if (!is_identifier(id)) return bad("empty or invalid build metadata identifier");
        }
        rest = rest.substr(0, plus);
    }
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-x-y" has
    // the single identifier "x-y".
    std::size_t minus = rest.find('-');
    if (minus != std::string_view::npos) {
        v.pre = split_dots(rest.substr(minus + 1));
        for (const auto& id : v.pre) {
            if (!is_identifier(id)) return bad("empty or invalid pre-release identifier");
            // "0" and "01a" pass, "01" does not: the rule is for purely numeric identifiers of
            // more than one digit.
            if (is_numeric(id) && id.size() > 1 && id.front() == '0') return bad("invalid leading zero");
        }
        rest = rest.substr(0, minus);
    }
    auto numbers = split_dots(rest);
    if (numbers.size() != 3) return bad("expected major.minor.patch");
    std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& n = numbers[i];
        if (!is_numeric(n)) return bad("version numbers must be decimal digits");
        if (n.size() > 1 && n.front() == '0') return bad("invalid leading zero");
        // The text is known to be all digits by now, so a failure here means a value above 64
        // bits, such as 18446744073709551616.
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), *fields[i]);
        if (ec != std::errc() || end != n.data() + n.size()) return bad("version number too large");
    }
    return v;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // This has to be settled before the lists are compared, since compare_lists puts an empty list
    // lowest while a release ranks above its pre-releases: 1.0.0-rc.1 is below 1.0.0.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_lists(a.build, b.build);
}

}  // namespace mirelda::update
