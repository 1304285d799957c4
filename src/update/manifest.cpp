/*
 * Reads the update manifest from JSON and picks the entry that fits this platform. parse_manifest
 * checks the fields in a fixed order and stops at the first fault, using small helpers that return
 * either the value or an error text. The notes and the date are validated but not kept in the
 * result. entry_for_platform then works on the parsed manifest alone and does no further
 * validation.
 */
#include "update/manifest.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace mirelda::update {

namespace {

using json = nlohmann::json;

AppError fault(std::string text) {
    return AppError::io_other(std::move(text));
}

Result<std::string> text_member(const json& object, const char* key, const char* missing) {
    auto it = object.find(key);
    // A null member counts as absent and gets the caller's `missing` text; a value of another type
    // gets a text that names the key.
    if (it == object.end() || it->is_null()) return fault(missing);
    if (!it->is_string()) return fault(fmt::format("invalid type for `{}`: expected a string", key));
    return it->get<std::string>();
}

// An absolute URL as libcurl's parser reads one.
Result<std::string> url_member(const json& object, const char* missing) {
    std::string url = TRY(text_member(object, "url", missing));
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return fault("the URL parser could not be set up");
    // With no flags the parser guesses no scheme, so "example.org/a.deb" is refused. The handle
    // serves only as a test: the text returned is the manifest's own, not a normalised form.
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK) return fault(fmt::format("invalid value for `url`: {}", curl_url_strerror(code)));
    return url;
}

bool digits(std::string_view s, std::size_t at, std::size_t count) {
    // A range that runs past the end is simply not digits, so callers may ask about positions the
    // text may not have.
    if (at + count > s.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// Expects that digits() has accepted the same range. The callers read at most 4 digits, so the int
// cannot overflow.
int number(std::string_view s, std::size_t at, std::size_t count) {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

std::string rfc3339_fault(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)
    if (s.size() < 20) return "premature end of input";
    // The shortest form, "2024-05-01T12:00:00Z", has 20 characters, so after the length test the
    // fixed positions up to 19 can be read without further checks.
    if (!digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' ||
        !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
        return "input contains invalid characters";
    }
    int year = number(s, 0, 4);
    int month = number(s, 5, 2);
    int day = number(s, 8, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it is used as an index into `kDays`. February has 29 there, and
    // the leap test then refuses that day in a common year: 2023-02-29 and 1900-02-29 fail,
    // 2000-02-29 passes. Second 60 is let through for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        number(s, 11, 2) > 23 || number(s, 14, 2) > 59 || number(s, 17, 2) > 60) {
        return "input is out of range";
    }
    std::size_t i = 19;
    if (s[i] == '.') {
        ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // A point needs at least one digit after it; there is no upper limit on their number.
        if (i == start) return "input contains invalid characters";
    }
    // Reached when the fraction runs to the end of the text with no zone after it.
    if (i >= s.size()) return "premature end of input";
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        if (!digits(s, i + 1, 2) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2)) {
            // An offset takes 6 characters. With the sign at 19, "+02:0" makes a text of 24
            // characters, and 25 > 24 means it was cut short; "+02-00" is long enough, so its
            // characters are at fault.
            return i + 6 > s.size() ? "premature end of input" : "input contains invalid characters";
        }
        if (number(s, i + 1, 2) > 23 || number(s, i + 4, 2) > 59) return "input is out of range";
        i += 6;
    } else {
        return "input contains invalid characters";
    }
    if (i != s.size()) return "trailing input";
    return {};
}

Result<Manifest> parse_manifest(std::string_view body) {
    json doc;
    try {
        doc = json::parse(body);
    } catch (const json::exception& e) {
        return fault(e.what());
    }
    if (!doc.is_object()) return fault("invalid type: expected a JSON object for the update manifest");
    Manifest m;
    // The presence of the key decides, not its value: a null `version` beside a good `name` fails
    // as missing.
    const char* version_key = doc.contains("version") ? "version" : "name";
    std::string version = TRY(text_member(doc, version_key, "missing field `version`"));
    m.version = TRY(parse_semver(version));
    if (auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null() && !notes->is_string()) {
        return fault("invalid type for `notes`: expected a string");
    }
    if (auto date = doc.find("pub_date"); date != doc.end() && !date->is_null()) {
        if (!date->is_string()) return fault("invalid type for `pub_date`: expected a string");
        std::string why = rfc3339_fault(date->get<std::string>());
        if (!why.empty()) return fault(fmt::format("invalid value for `pub_date`: {}", why));
    }
    auto platforms = doc.find("platforms");
    if (platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return fault("invalid type for `platforms`: expected an object");
        // Set even for an empty object, so such a manifest has no entry for this platform and its
        // top-level `url` is not used instead.
        m.platforms.emplace();
        for (auto it = platforms->begin(); it != platforms->end(); ++it) {
            if (!it->is_object())
                return fault(fmt::format("invalid type for platform `{}`: expected an object", it.key()));
            ManifestEntry entry;
            // Each platform's entry is checked, not just this one's, so a bad URL for another
            // system fails the whole manifest.
            entry.url = TRY(url_member(*it, "missing field `url`"));
            entry.signature = TRY(text_member(*it, "signature", "missing field `signature`"));
            (*m.platforms)[it.key()] = std::move(entry);
        }
    } else {
        m.everywhere.url = TRY(url_member(doc, "the `url` field was not set on the updater response"));
        m.everywhere.signature =
            TRY(text_member(doc, "signature", "the `signature` field was not set on the updater response"));
    }
    return m;
}

Result<ManifestEntry> entry_for_platform(const Manifest& manifest) {
    if (!manifest.platforms) return manifest.everywhere;
    // The order of the keys is the preference: with both present, "linux-x86_64-deb" wins over
    // "linux-x86_64".
    for (std::string_view key : kPlatformKeys) {
        auto it = manifest.platforms->find(std::string(key));
        if (it != manifest.platforms->end()) return it->second;
    }
    return fault(
        fmt::format("None of the fallback platforms `[\"{}\", \"{}\"]` were found in the response "
                    "`platforms` object",
                    kPlatformKeys[0], kPlatformKeys[1]));
}

}  // namespace mirelda::update
