// The JSON form of the Snapshot and its rows: objects with their keys in the
// record's order, every key always written, an absent text as null.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/views/snapshot.h"
#include "core/views/view_records.h"

namespace mirelda {

void to_json(nlohmann::ordered_json& out, const MediaItem& item);
void to_json(nlohmann::ordered_json& out, const ViewCounts& counts);
void to_json(nlohmann::ordered_json& out, const FolderEntry& folder);
void to_json(nlohmann::ordered_json& out, const PersonEntry& person);

// Adds the key "people" with the list as an array to `object`.
void write_people_json(std::vector<PersonEntry> people, nlohmann::ordered_json& object);

// Makes `out` the Snapshot's JSON object; the record's texts are moved into it.
void write_snapshot_json(Snapshot snapshot, nlohmann::ordered_json& out);

// The compact JSON text of the Snapshot, or a Json error with the writer's
// text (a text that is not valid UTF-8 cannot be written).
Result<std::string> snapshot_to_json(Snapshot snapshot);

}  // namespace mirelda
