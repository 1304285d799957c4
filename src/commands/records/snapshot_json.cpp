/*
 * Turns the Snapshot and its rows into JSON through JsonWriter, whose value() finds the write_json
 * overloads here for records and list items. The Snapshot is written in two steps, the media and
 * then the rest, because view_snapshot_json writes the media from database rows and shares only
 * the second step. snapshot_to_json measures first, reserves once, writes, and then checks for an
 * error.
 */
#include "commands/records/snapshot_json.h"

#include <utility>

namespace mirelda {

namespace {

// Bytes of a row besides its texts: punctuation, keys, and room for the
// longest numbers.
constexpr std::size_t kMediaFrame =
    sizeof R"({"id":,"name":"","kind":"","takenAt":"","groupAt":"","folder":""},)" + 20;
constexpr std::size_t kFolderFrame = sizeof R"({"name":"","label":"","depth":,"count":},)" + 20;
// "false" is the longer boolean, so a hidden person is counted one byte too many.
constexpr std::size_t kPersonFrame = sizeof R"({"id":,"name":"","count":,"hidden":false,"cover":""},)" + 30;
constexpr std::size_t kSnapshotFrame = 400;

// An absent text is written as null, two bytes more than the quotes the frame counts; the frame's
// spare bytes are there to take that up.
std::size_t text_size(const std::optional<std::string>& text) {
    return text ? text->size() : 0;
}

}  // namespace

void write_json(JsonWriter& out, const MediaItem& item) {
    // The same template serves the rows read straight from the database, which keeps both forms of
    // a media item alike.
    write_media_json(out, item.id, item.name, item.kind, item.takenAt, item.groupAt, item.folder);
}

void write_json(JsonWriter& out, const ViewCounts& counts) {
    out.object("library", counts.library, "inbox", counts.inbox, "trash", counts.trash);
}

void write_json(JsonWriter& out, const FolderEntry& folder) {
    out.object("name", folder.name, "label", folder.label, "depth", folder.depth, "count", folder.count);
}

void write_json(JsonWriter& out, const PersonEntry& person) {
    out.object("id", person.id, "name", person.name, "count", person.count, "hidden", person.hidden, "cover",
               person.cover);
}

void write_json(JsonWriter& out, const Snapshot& s) {
    out.begin_object();
    out.members("media", s.media);
    write_snapshot_members_after_media(s, out);
    out.end_object();
}

// The object must be open with "media" already in it, and it stays open: the caller ends it. A
// member added here reaches both ways of writing a Snapshot.
void write_snapshot_members_after_media(const Snapshot& s, JsonWriter& out) {
    out.members("folders", s.folders, "counts", s.counts, "view", s.view, "people", s.people, "facesMode",
                s.facesMode, "facesDone", s.facesDone, "facesTotal", s.facesTotal, "facesRunning",
                s.facesRunning, "askEmptyFolder", s.askEmptyFolder, "backupPath", s.backupPath,
                "backupMirror", s.backupMirror, "backupAt", s.backupAt);
}

void write_people_json(const std::vector<PersonEntry>& people, JsonWriter& object) {
    object.key("people");
    object.value(people);
}

void write_snapshot_json(const Snapshot& snapshot, JsonWriter& out) {
    write_json(out, snapshot);
}

std::size_t snapshot_json_size(const Snapshot& snapshot) {
    std::size_t size = kSnapshotFrame + snapshot.view.size() + snapshot.facesMode.size() +
                       snapshot.backupPath.size() + snapshot.backupAt.size();
    for (const MediaItem& m : snapshot.media) {
        size += kMediaFrame + m.name.size() + m.kind.size() + m.takenAt.size() + m.groupAt.size() +
                text_size(m.folder);
    }
    for (const FolderEntry& f : snapshot.folders) size += kFolderFrame + f.name.size() + f.label.size();
    for (const PersonEntry& p : snapshot.people) size += kPersonFrame + p.name.size() + text_size(p.cover);
    return size;
}

Result<std::string> snapshot_to_json(const Snapshot& snapshot) {
    std::string text;
    text.reserve(snapshot_json_size(snapshot));
    JsonWriter writer(text);
    write_snapshot_json(snapshot, writer);
    // On an error the text written so far is dropped, nulls included.
    if (writer.error()) return *writer.error();
    return text;
}

}  // namespace mirelda
