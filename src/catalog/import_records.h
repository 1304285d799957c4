// The records an import leaves in `.mirelda`: the summary of the last import
// (last-import.json, shown at start-up for 36 hours) and the list of source
// files whose content is verified to be in the library
// (deletable-originals.json).  Both are small files written directly under
// their final names, without a lock of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mirelda {

struct ImportSummary {
    std::uint32_t imported = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t failed = 0;
    std::uint32_t examined = 0;
    std::optional<std::string> detail;
    std::uint32_t deletable = 0;
    bool canDeleteSources = false;
    std::optional<std::string> deleteNote;
    std::uint32_t inferior = 0;
    std::uint32_t ignored = 0;
    bool operator==(const ImportSummary&) const = default;
};

// What the reader's error messages name; they never reach the user.
inline constexpr std::string_view expect_import_summary = "struct ImportSummary";

// The summary as a JSON object, all ten members in their fixed order.
nlohmann::ordered_json import_summary_to_json(const ImportSummary& summary);
// The compact form of the replies: no white space at all.
std::string import_summary_compact(const ImportSummary& summary);
// Writes the compact form at the end of `sink`.
void write_import_summary_json(const ImportSummary& summary, std::string& sink);

// Reads a summary: the four counts imported, duplicates, failed and examined
// are required, the others default; unknown members are skipped; a member
// given twice, a wrong type or trailing text fails with a Json error.
Result<ImportSummary> parse_import_summary(std::string_view text);

// Writes last-import.json indented by two spaces, creating `.mirelda` when
// missing.  Io errors for the folder or the file.
Result<void> write_import_summary(const std::filesystem::path& root, const ImportSummary& summary);

// The last summary while its file is less than 129,601 s old; none for a
// missing, unreadable or malformed file or one whose time lies in the future.
// A file past the limit is deleted.  Never fails.
std::optional<ImportSummary> load_last_import(const std::filesystem::path& root);

// Writes deletable-originals.json (an empty list as "[]").
Result<void> write_deletable_originals(const std::filesystem::path& root,
                                       const std::vector<std::filesystem::path>& paths);
// The list written by write_deletable_originals; an Io error when the file
// cannot be read, a Json error when it is not an array of texts.
Result<std::vector<std::filesystem::path>> read_deletable_originals(const std::filesystem::path& root);

}  // namespace mirelda
