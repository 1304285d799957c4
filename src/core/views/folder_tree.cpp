#include "core/views/folder_tree.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/files/layout.h"
#include "core/files/names.h"
#include "platform/text_case.h"

namespace mirelda {

namespace {

struct Child {
    std::string sort_key;  // the lower-case name
    std::string name;      // as found on disk
    std::filesystem::path dir;
};

std::vector<Child> list_children(const std::filesystem::path& dir) {
    std::vector<Child> children;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return children;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The type the listing gives: the thousands of files of a folder then
        // cost no look-up each.  A link is never followed, whatever it points to.
        std::error_code status_ec;
        if (it->is_symlink(status_ec) || status_ec) continue;
        if (!it->is_directory(status_ec) || status_ec) continue;
        std::string name = component_text(it->path().filename());
        if (!validate_folder_name(name).ok()) continue;
        children.push_back(Child{platform::unicode_lower(name), std::move(name), it->path()});
    }
    // Byte order of the UTF-8 texts (std::string compares as unsigned bytes).
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.sort_key < b.sort_key; });
    return children;
}

}  // namespace

void walk_folder_tree(const std::filesystem::path& dir, std::string_view prefix, std::uint32_t depth,
                      const FolderCounts& counts, std::vector<FolderEntry>& rows) {
    for (Child& child : list_children(dir)) {
        std::string path = prefix.empty() ? child.name : std::string(prefix) + "/" + child.name;
        auto found = counts.find(path);
        std::uint32_t count = found != counts.end() ? found->second : 0;
        rows.push_back(FolderEntry{path, std::move(child.name), depth, count});
        walk_folder_tree(child.dir, path, depth + 1, counts, rows);
    }
}

}  // namespace mirelda
