#include "commands/records/snapshot_json.h"

#include <utility>

namespace mirelda {

using nlohmann::ordered_json;

namespace {

ordered_json optional_text(std::optional<std::string> text) {
    if (!text) return nullptr;
    return std::move(*text);
}

// An object with room for `size` members, filled with put(): the keys are
// the program's own and distinct, so they are appended without the search
// for an existing key that operator[] makes (a Snapshot may hold 100,000
// items).
ordered_json object_of(std::size_t size) {
    ordered_json out(ordered_json::value_t::object);
    out.get_ref<ordered_json::object_t&>().reserve(size);
    return out;
}

template <typename V>
void put(ordered_json& object, const char* key, V&& value) {
    object.get_ref<ordered_json::object_t&>().emplace_back(key, std::forward<V>(value));
}

// The one place each record's keys are written; the record is taken by value
// so that the Snapshot's texts move into the JSON instead of being copied.
ordered_json media_item_json(MediaItem item) {
    ordered_json out = object_of(6);
    put(out, "id", item.id);
    put(out, "name", std::move(item.name));
    put(out, "kind", std::move(item.kind));
    put(out, "takenAt", std::move(item.takenAt));
    put(out, "groupAt", std::move(item.groupAt));
    put(out, "folder", optional_text(std::move(item.folder)));
    return out;
}

ordered_json counts_json(const ViewCounts& counts) {
    ordered_json out = object_of(3);
    put(out, "library", counts.library);
    put(out, "inbox", counts.inbox);
    put(out, "trash", counts.trash);
    return out;
}

ordered_json folder_json(FolderEntry folder) {
    ordered_json out = object_of(4);
    put(out, "name", std::move(folder.name));
    put(out, "label", std::move(folder.label));
    put(out, "depth", folder.depth);
    put(out, "count", folder.count);
    return out;
}

ordered_json person_json(PersonEntry person) {
    ordered_json out = object_of(5);
    put(out, "id", person.id);
    put(out, "name", std::move(person.name));
    put(out, "count", person.count);
    put(out, "hidden", person.hidden);
    put(out, "cover", optional_text(std::move(person.cover)));
    return out;
}

template <typename T, typename F>
ordered_json array_of(std::vector<T> rows, F&& row_json) {
    ordered_json out = ordered_json::array();
    out.get_ref<ordered_json::array_t&>().reserve(rows.size());
    for (T& row : rows) out.push_back(row_json(std::move(row)));
    return out;
}

}  // namespace

void to_json(ordered_json& out, const MediaItem& item) {
    out = media_item_json(item);
}

void to_json(ordered_json& out, const ViewCounts& counts) {
    out = counts_json(counts);
}

void to_json(ordered_json& out, const FolderEntry& folder) {
    out = folder_json(folder);
}

void to_json(ordered_json& out, const PersonEntry& person) {
    out = person_json(person);
}

void write_people_json(std::vector<PersonEntry> people, ordered_json& object) {
    object["people"] = array_of(std::move(people), person_json);
}

void write_snapshot_json(Snapshot snapshot, ordered_json& out) {
    out = ordered_json::object();
    out["media"] = array_of(std::move(snapshot.media), media_item_json);
    out["folders"] = array_of(std::move(snapshot.folders), folder_json);
    out["counts"] = counts_json(snapshot.counts);
    out["view"] = std::move(snapshot.view);
    write_people_json(std::move(snapshot.people), out);
    out["facesMode"] = std::move(snapshot.facesMode);
    out["facesDone"] = snapshot.facesDone;
    out["facesTotal"] = snapshot.facesTotal;
    out["facesRunning"] = snapshot.facesRunning;
    out["askEmptyFolder"] = snapshot.askEmptyFolder;
    out["backupPath"] = std::move(snapshot.backupPath);
    out["backupMirror"] = snapshot.backupMirror;
    out["backupAt"] = std::move(snapshot.backupAt);
}

Result<std::string> snapshot_to_json(Snapshot snapshot) {
    ordered_json json;
    write_snapshot_json(std::move(snapshot), json);
    try {
        return json.dump();
    } catch (const ordered_json::exception& e) {
        // dump() refuses a text that is not valid UTF-8.
        return AppError::json(e.what());
    }
}

}  // namespace mirelda
