// The JSON form of the Snapshot and its rows: objects with their keys in the
// record's order, every key always written, an absent text as null.  Written
// as text straight from the records (a Snapshot of 100,000 items is a reply
// of about 15 MB), into one string reserved once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/records/json_writer.h"
#include "core/views/snapshot.h"
#include "core/views/view_records.h"
#include "platform/result.h"

namespace mirelda {

// One MediaItem object from its fields, as write_json writes the record.
template <typename Text, typename OptionalText>
void write_media_json(JsonWriter& out, std::int64_t id, const Text& name, const Text& kind,
                      const Text& taken_at, const Text& group_at, const OptionalText& folder) {
    out.object("id", id, "name", name, "kind", kind, "takenAt", taken_at, "groupAt", group_at, "folder",
               folder);
}

// Each record as one JSON object (JsonWriter::value finds these).
void write_json(JsonWriter& out, const MediaItem& item);
void write_json(JsonWriter& out, const ViewCounts& counts);
void write_json(JsonWriter& out, const FolderEntry& folder);
void write_json(JsonWriter& out, const PersonEntry& person);
void write_json(JsonWriter& out, const Snapshot& snapshot);

// One row alone as JSON text (a text that is not UTF-8 is written as null).
template <typename Row>
std::string row_json(const Row& row) {
    std::string out;
    JsonWriter writer(out);
    write_json(writer, row);
    return out;
}

// Writes the key "people" and the list as an array into the open object.
void write_people_json(const std::vector<PersonEntry>& people, JsonWriter& object);

// Writes the Snapshot as one JSON object.
void write_snapshot_json(const Snapshot& snapshot, JsonWriter& out);
// The members after "media", into the open object of a Snapshot whose media
// list was written already.
void write_snapshot_members_after_media(const Snapshot& snapshot, JsonWriter& out);

// About the length of the Snapshot's JSON text (exact when no text needs an
// escape), so that its string is reserved once.
std::size_t snapshot_json_size(const Snapshot& snapshot);

// The compact JSON text of the Snapshot, or a Json error with the writer's
// text (a text that is not valid UTF-8 cannot be written).
Result<std::string> snapshot_to_json(const Snapshot& snapshot);

}  // namespace mirelda
