/*
 * Splits paths into components and compares them whole, by their text and without reading the
 * disk, so "/a/bc" is not taken to lie below "/a/b".
 */
#include "core/files/components.h"

namespace mirelda {

namespace fs = std::filesystem;

std::vector<fs::path> path_components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& c : path) {
        // std::filesystem yields an empty element for a trailing separator.
        if (c.empty()) continue;
        // "a/./b" gives a and b, while "./a" keeps its first dot.
        if (c == "." && !out.empty()) continue;
        out.push_back(c);
    }
    return out;
}

std::optional<fs::path> last_name(const fs::path& path) {
    std::vector<fs::path> parts = path_components(path);
    if (parts.empty()) return std::nullopt;
    const fs::path& last = parts.back();
    if (last == "." || last == ".." || last.has_root_directory() || last.has_root_name()) return std::nullopt;
    return last;
}

std::optional<std::vector<fs::path>> components_below(const fs::path& root, const fs::path& path) {
    std::vector<fs::path> r = path_components(root);
    std::vector<fs::path> p = path_components(path);
    // This also keeps p[i] in range in the loop below.
    if (p.size() < r.size()) return std::nullopt;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i].native() != p[i].native()) return std::nullopt;
    }
    // Equal paths leave an empty list, which differs from the nullopt of a path outside the root.
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r.size()));
    return p;
}

}  // namespace mirelda
