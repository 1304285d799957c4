#include "commands/records/snapshot_json.h"

#include <utility>

namespace mirelda {

namespace {

// Bytes of a row besides its texts: punctuation, keys, and room for the
// longest numbers.
constexpr std::size_t kMediaFrame =
    sizeof R"({"id":,"name":"","kind":"","takenAt":"","groupAt":"","folder":""},)" + 20;
constexpr std::size_t kFolderFrame = sizeof R"({"name":"","label":"","depth":,"count":},)" + 20;
constexpr std::size_t kPersonFrame = sizeof R"({"id":,"name":"","count":,"hidden":false,"cover":""},)" + 30;
constexpr std::size_t kSnapshotFrame = 400;

template <typename Row>
void write_rows(JsonWriter& out, const std::vector<Row>& rows) {
    out.begin_array();
    for (const Row& row : rows) write_row_json(out, row);
    out.end_array();
}

std::size_t text_size(const std::optional<std::string>& text) {
    return text ? text->size() : 0;
}

}  // namespace

void write_row_json(JsonWriter& out, const MediaItem& item) {
    out.begin_object();
    out.key("id");
    out.number(item.id);
    out.key("name");
    out.text(item.name);
    out.key("kind");
    out.text(item.kind);
    out.key("takenAt");
    out.text(item.takenAt);
    out.key("groupAt");
    out.text(item.groupAt);
    out.key("folder");
    out.optional_text(item.folder);
    out.end_object();
}

void write_row_json(JsonWriter& out, const ViewCounts& counts) {
    out.begin_object();
    out.key("library");
    out.number(counts.library);
    out.key("inbox");
    out.number(counts.inbox);
    out.key("trash");
    out.number(counts.trash);
    out.end_object();
}

void write_row_json(JsonWriter& out, const FolderEntry& folder) {
    out.begin_object();
    out.key("name");
    out.text(folder.name);
    out.key("label");
    out.text(folder.label);
    out.key("depth");
    out.number(folder.depth);
    out.key("count");
    out.number(folder.count);
    out.end_object();
}

void write_row_json(JsonWriter& out, const PersonEntry& person) {
    out.begin_object();
    out.key("id");
    out.number(person.id);
    out.key("name");
    out.text(person.name);
    out.key("count");
    out.number(person.count);
    out.key("hidden");
    out.boolean(person.hidden);
    out.key("cover");
    out.optional_text(person.cover);
    out.end_object();
}

void write_people_json(const std::vector<PersonEntry>& people, JsonWriter& object) {
    object.key("people");
    write_rows(object, people);
}

void write_snapshot_json(const Snapshot& snapshot, JsonWriter& out) {
    out.begin_object();
    out.key("media");
    write_rows(out, snapshot.media);
    out.key("folders");
    write_rows(out, snapshot.folders);
    out.key("counts");
    write_row_json(out, snapshot.counts);
    out.key("view");
    out.text(snapshot.view);
    write_people_json(snapshot.people, out);
    out.key("facesMode");
    out.text(snapshot.facesMode);
    out.key("facesDone");
    out.number(snapshot.facesDone);
    out.key("facesTotal");
    out.number(snapshot.facesTotal);
    out.key("facesRunning");
    out.boolean(snapshot.facesRunning);
    out.key("askEmptyFolder");
    out.boolean(snapshot.askEmptyFolder);
    out.key("backupPath");
    out.text(snapshot.backupPath);
    out.key("backupMirror");
    out.boolean(snapshot.backupMirror);
    out.key("backupAt");
    out.text(snapshot.backupAt);
    out.end_object();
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

Result<std::string> snapshot_to_json(Snapshot snapshot) {
    std::string text;
    text.reserve(snapshot_json_size(snapshot));
    JsonWriter writer(text);
    write_snapshot_json(snapshot, writer);
    if (writer.error()) return *writer.error();
    return text;
}

}  // namespace mirelda
