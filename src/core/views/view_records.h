// The rows a Snapshot is made of: one media item of a view's list, the three
// sidebar counts, one folder of the folder tree, one group of the people list.
// Field names are the JSON keys of the records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirelda {

struct MediaItem {
    std::int64_t id = 0;
    std::string name;
    std::string kind;                   // "photo" or "video"
    std::string takenAt;                // date-time text
    std::string groupAt;                // takenAt, or the date it was trashed in the trash view
    std::optional<std::string> folder;  // none in "À trier" and at the top of the library

    bool operator==(const MediaItem&) const = default;
};

struct ViewCounts {
    std::uint32_t library = 0;  // live media
    std::uint32_t inbox = 0;    // live media not yet sorted
    std::uint32_t trash = 0;    // media in the trash

    bool operator==(const ViewCounts&) const = default;
};

struct FolderEntry {
    std::string name;         // the "/"-joined folder path below the library
    std::string label;        // the folder's own name, as found on disk
    std::uint32_t depth = 0;  // 0 directly in the library
    std::uint32_t count = 0;  // live, sorted media lying directly in the folder

    bool operator==(const FolderEntry&) const = default;
};

struct PersonEntry {
    std::int64_t id = 0;  // 0: the faces that belong to no person
    std::string name;
    std::uint32_t count = 0;  // distinct live media with a face of the group that is not rejected
    bool hidden = false;
    std::optional<std::string> cover;  // full path of the cover file, when it exists

    bool operator==(const PersonEntry&) const = default;
};

}  // namespace mirelda
