#include "commands/records/view_json.h"

#include <cstdint>
#include <optional>

#include "commands/records/json_writer.h"
#include "commands/records/snapshot_json.h"
#include "core/db/statement.h"
#include "core/views/snapshot_builder.h"

namespace mirelda {

namespace {

// The text is reserved once from the number of rows the counts give: a row
// is about 80 bytes of keys and punctuation and 60 to 80 of texts.
constexpr std::size_t kMediaRowBytes = 160;
// The folders, the people and the settings after the list.
constexpr std::size_t kAfterMediaBytes = std::size_t{64} * 1024;

// The rows as the media array, read in place from the statement (the columns
// of media_item_from_row, with the same type checks).
Result<void> write_media_rows(db::Statement& rows, JsonWriter& out) {
    out.begin_array();
    while (TRY(rows.step())) {
        const std::int64_t id = TRY(rows.get<std::int64_t>(0));
        const std::string_view name = TRY(rows.get<std::string_view>(1));
        const std::string_view kind = TRY(rows.get<std::string_view>(2));
        const std::string_view taken_at = TRY(rows.get<std::string_view>(3));
        const std::string_view group_at = TRY(rows.get<std::string_view>(4));
        const std::optional<std::string_view> folder = TRY(rows.get<std::optional<std::string_view>>(5));
        write_media_json(out, id, name, kind, taken_at, group_at, folder);
    }
    rows.reset();
    out.end_array();
    return ok();
}

}  // namespace

Result<std::string> view_snapshot_json(AppState& state, std::string_view key) {
    std::string text;
    JsonWriter out(text);
    out.begin_object();
    out.key("media");
    auto media = [&](db::Statement* rows, std::size_t expected) -> Result<void> {
        text.reserve(text.size() + expected * kMediaRowBytes + kAfterMediaBytes);
        if (rows != nullptr) return write_media_rows(*rows, out);
        out.begin_array();
        out.end_array();
        return ok();
    };
    Snapshot rest = TRY(build_snapshot_with(state, key, media));
    write_snapshot_members_after_media(rest, out);
    out.end_object();
    if (out.error()) return *out.error();
    return text;
}

}  // namespace mirelda
