// View keys: the texts by which the interface names a view ("library",
// "folder:Vacances/Italie", "person:7"...), parsed into a View and printed
// back in normal form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda {

struct View {
    enum class Kind { Library, Inbox, Trash, Folder, Faces, Person };

    Kind kind = Kind::Library;
    std::string folder;       // Folder: the normalised folder path
    std::int64_t person = 0;  // Person: the person id; 0 is the faces without a person

    static View library() { return {}; }
    static View inbox() { return {Kind::Inbox, {}, 0}; }
    static View trash() { return {Kind::Trash, {}, 0}; }
    static View faces() { return {Kind::Faces, {}, 0}; }
    static View of_folder(std::string path) { return {Kind::Folder, std::move(path), 0}; }
    static View of_person(std::int64_t id) { return {Kind::Person, {}, id}; }

    bool operator==(const View&) const = default;
};

// Keys are compared exactly and never trimmed.  The empty key, "library" and
// "duplicates" give Library; "inbox", "trash", "faces" their views;
// "folder:" + a path gives Folder with parse_folder_path of the path (its
// error as is); "person:" + an optional sign and decimal digits that fit a
// signed 64-bit id gives Person, anything else after it "Personne inconnue.";
// every other key "Vue inconnue.".
Result<View> parse_view_key(std::string_view key);

// "library", "inbox", "trash", "faces", "folder:" + path, "person:" + id.
std::string view_key(const View& view);

}  // namespace mirelda
