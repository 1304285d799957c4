/*
 * Turns the import summary into JSON and back, and keeps it and the list of deletable originals as
 * files below the library root. Both writers pass through one helper and both readers through
 * another. The two readers differ in how they fail: the summary's turns every failure into none,
 * while the list's hands its error to the caller. The member names appear in the JSON builder and
 * again in the parser, so a change to one needs the same change in the other.
 */
#include "catalog/import_records.h"

#include <chrono>
#include <limits>
#include <set>
#include <system_error>

#include "core/files/layout.h"
#include "platform/raw_file.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// An absent text is written as null, so its member is present either way; text_member turns the
// null back into an absent text.
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Writes the whole text under the file's own name (an existing file is
// replaced), creating its folder first.
Result<void> write_record(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return AppError::io(ec);
    platform::RawFile file;
    TRY(file.create_write(path));
    TRY(file.write_all(text.data(), text.size()));
    // The result of the close is the result of the write, so an error that shows only at closing
    // reaches the caller too.
    return file.close();
}

Result<std::string> read_record(const fs::path& path) {
    platform::RawFile file;
    TRY(file.open_read(path));
    std::string text;
    char buffer[16384];
    // Reads blocks of up to 16,384 bytes until a read gives 0. An empty file therefore succeeds
    // with an empty text, which both JSON parsers then refuse.
    for (;;) {
        const std::size_t n = TRY(file.read_some(buffer, sizeof buffer));
        if (n == 0) break;
        text.append(buffer, n);
    }
    return text;
}

AppError summary_error(std::string what) {
    return AppError::json(fmt::format("{}, expected {}", what, expect_import_summary));
}

Result<std::uint32_t> count_member(const Json& value, std::string_view key) {
    // A value may be held as signed or unsigned, and both pass when not negative. Fractions, even
    // 3.0, and texts do not.
    bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    // The range is tested in 64 bits before the cast, which would otherwise wrap: 4294967295
    // passes, 4294967296 is refused instead of becoming 0.
    if (!whole || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return summary_error(fmt::format("invalid value for `{}`", key));
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

Result<std::optional<std::string>> text_member(const Json& value, std::string_view key) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) return summary_error(fmt::format("invalid type for `{}`", key));
    return std::optional<std::string>(value.get<std::string>());
}

// Texts of paths as JSON needs them: invalid bytes become U+FFFD.
std::string path_text(const fs::path& path) {
    return platform::to_valid_utf8(path.native());
}

}  // namespace

Json import_summary_to_json(const ImportSummary& s) {
    // The ordered JSON type keeps members in the order they are first assigned, so the order of
    // these lines is the order in the text.
    Json j = Json::object();
    j["imported"] = s.imported;
    j["duplicates"] = s.duplicates;
    j["failed"] = s.failed;
    j["examined"] = s.examined;
    j["detail"] = optional_text(s.detail);
    j["deletable"] = s.deletable;
    j["canDeleteSources"] = s.canDeleteSources;
    j["deleteNote"] = optional_text(s.deleteNote);
    j["inferior"] = s.inferior;
    j["ignored"] = s.ignored;
    return j;
}

std::string import_summary_compact(const ImportSummary& summary) {
    // With the replace handler, invalid UTF-8 in `detail` or `deleteNote` becomes U+FFFD; the
    // default handler would throw.
    return import_summary_to_json(summary).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_import_summary_json(const ImportSummary& summary, std::string& sink) {
    sink += import_summary_compact(summary);
}

Result<ImportSummary> parse_import_summary(std::string_view text) {
    // Duplicate members make the record unreadable; the parser alone would
    // keep the last one.
    bool duplicate = false;
    std::set<std::string> seen;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 is the keys of the outermost object. A repeated key inside a nested value is not
        // counted, but an unknown member given twice at the top is.
        if (depth == 1 && event == Json::parse_event_t::key &&
            !seen.insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        return true;
    };
    Json j;
    try {
        j = Json::parse(text.begin(), text.end(), watch);
    } catch (const Json::exception& e) {
        // A syntax error, or a number beyond a double's range (out_of_range).
        return AppError::json(e.what());
    }
    if (duplicate) return summary_error("duplicate member");
    if (!j.is_object()) return summary_error("invalid type: not an object");
    ImportSummary s;
    const char* required[] = {"imported", "duplicates", "failed", "examined"};
    for (const char* key : required) {
        // Tested before the lookups below, because `[]` on a missing key of a mutable object would
        // insert a null.
        if (!j.contains(key)) return summary_error(fmt::format("missing field `{}`", key));
    }
    s.imported = TRY(count_member(j["imported"], "imported"));
    s.duplicates = TRY(count_member(j["duplicates"], "duplicates"));
    s.failed = TRY(count_member(j["failed"], "failed"));
    s.examined = TRY(count_member(j["examined"], "examined"));
    // From here on a missing member keeps its default. A null is accepted for the two texts but
    // refused for the counts and the flag.
    if (j.contains("detail")) s.detail = TRY(text_member(j["detail"], "detail"));
    if (j.contains("deletable")) s.deletable = TRY(count_member(j["deletable"], "deletable"));
    if (j.contains("canDeleteSources")) {
        if (!j["canDeleteSources"].is_boolean()) return summary_error("invalid type for `canDeleteSources`");
        s.canDeleteSources = j["canDeleteSources"].get<bool>();
    }
    if (j.contains("deleteNote")) s.deleteNote = TRY(text_member(j["deleteNote"], "deleteNote"));
    if (j.contains("inferior")) s.inferior = TRY(count_member(j["inferior"], "inferior"));
    if (j.contains("ignored")) s.ignored = TRY(count_member(j["ignored"], "ignored"));
    return s;
}

Result<void> write_import_summary(const fs::path& root, const ImportSummary& summary) {
    std::string text = import_summary_to_json(summary).dump(2, ' ', false, Json::error_handler_t::replace);
    return write_record(last_import_path(root), text);
}

std::optional<ImportSummary> load_last_import(const fs::path& root) {
    const fs::path path = last_import_path(root);
    std::error_code ec;
    auto written = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // In 100 ns units: the file stays while it is less than 129,601 s old.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // The cast truncates towards zero, so a file time less than one tick ahead of the clock gives
    // 0 and still counts as present.
    std::int64_t age = std::chrono::duration_cast<Ticks>(fs::file_time_type::clock::now() - written).count();
    if (age < 0) return std::nullopt;
    // 129,601 s are 1,296,010,000,000 ticks; the largest age kept is one tick less.
    if (age > 1'296'009'999'999) {
        // Too old to count either way: one that cannot be removed is refused again next time.
        fs::remove(path, ec);
        return std::nullopt;
    }
    auto text = read_record(path);
    if (!text.ok()) return std::nullopt;
    auto summary = parse_import_summary(text.value());
    // A malformed record is left in place; the next write_import_summary replaces it.
    if (!summary.ok()) return std::nullopt;
    return std::move(summary).release_value();
}

Result<void> write_deletable_originals(const fs::path& root, const std::vector<fs::path>& paths) {
    // Starts as an array because a default value would be written as null when there are no paths.
    Json list = Json::array();
    for (const auto& p : paths) list.push_back(path_text(p));
    return write_record(deletable_originals_path(root),
                        list.dump(2, ' ', false, Json::error_handler_t::replace));
}

Result<std::vector<fs::path>> read_deletable_originals(const fs::path& root) {
    std::string text = TRY(read_record(deletable_originals_path(root)));
    // Exceptions are off here: a syntax error gives a discarded value, which fails together with
    // anything that is not an array.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return AppError::json("invalid type, expected a sequence");
    std::vector<fs::path> paths;
    for (const auto& item : j) {
        // One wrong item fails the whole read, so no partial list is returned.
        if (!item.is_string()) return AppError::json("invalid type, expected a string");
        paths.emplace_back(item.get<std::string>());
    }
    return paths;
}

}  // namespace mirelda
