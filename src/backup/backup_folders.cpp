#include "backup/backup_folders.h"

#include <algorithm>
#include <system_error>

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Same, or one list begins with the whole other.
bool parts_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// The path resolved by the file system as far as it exists; empty when even
// that cannot be worked out.
std::string resolved(const std::string& path) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return {};
    return r.string();
}

}  // namespace

std::vector<std::string> written_path_parts(std::string_view path) {
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/') parts.emplace_back("/");
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && (part != "." || (parts.empty() && i == 0))) parts.emplace_back(part);
        i = end + 1;
    }
    return parts;
}

bool written_paths_overlap(std::string_view a, std::string_view b) {
    return parts_overlap(written_path_parts(a), written_path_parts(b));
}

bool folders_overlap(const std::string& backup, const std::string& library) {
    if (written_paths_overlap(backup, library)) return true;
    const std::string b = resolved(backup);
    const std::string l = resolved(library);
    // A folder whose place cannot be worked out is not known to stand apart.
    if (b.empty() || l.empty()) return true;
    return written_paths_overlap(b, l);
}

}  // namespace mirelda
