#include "core/views/folder_tree.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/files/names.h"
#include "platform/dir_reader.h"
#include "platform/text_case.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

struct Child {
    std::string sort_key;  // the lower-case name
    std::string name;      // as found on disk, undecodable bytes replaced
    std::string on_disk;   // the listing's own bytes, to open it by
};

std::vector<Child> list_children(platform::DirReader& dir) {
    std::vector<Child> children;
    while (true) {
        // A listing that breaks off gives what it read before: the reader
        // cannot go on.
        Result<std::optional<platform::DirEntry>> entry = dir.next();
        if (!entry.ok() || !entry.value()) break;
        // The type the listing gives: the thousands of files of a folder then
        // cost no look-up (nor a path) each.  A link is never followed,
        // whatever it points to; an entry whose type cannot be read is skipped.
        if (entry.value()->type != platform::DirEntryType::Folder) continue;
        std::string name = platform::to_valid_utf8(entry.value()->name);
        if (!validate_folder_name(name).ok()) continue;
        children.push_back(
            Child{platform::unicode_lower(name), std::move(name), std::string(entry.value()->name)});
    }
    // Byte order of the UTF-8 texts (std::string compares as unsigned bytes).
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.sort_key < b.sort_key; });
    return children;
}

void walk_listing(platform::DirReader& dir, std::string_view prefix, std::uint32_t depth,
                  const FolderCounts& counts, std::vector<FolderEntry>& rows) {
    for (Child& child : list_children(dir)) {
        std::string path = prefix.empty() ? child.name : std::string(prefix) + "/" + child.name;
        auto found = counts.find(path);
        std::uint32_t count = found != counts.end() ? found->second : 0;
        rows.push_back(FolderEntry{path, std::move(child.name), depth, count});
        // Opened from its parent's handle, never through a link put in its
        // place since the listing; one that cannot be opened keeps its row
        // and has no children.
        Result<platform::DirReader> below = dir.open_folder(child.on_disk);
        if (below.ok()) walk_listing(below.value(), path, depth + 1, counts, rows);
    }
}

}  // namespace

void walk_folder_tree(const std::filesystem::path& dir, std::string_view prefix, std::uint32_t depth,
                      const FolderCounts& counts, std::vector<FolderEntry>& rows) {
    // A folder that cannot be listed adds nothing.
    Result<platform::DirReader> listing = platform::DirReader::open(dir);
    if (listing.ok()) walk_listing(listing.value(), prefix, depth, counts, rows);
}

}  // namespace mirelda
