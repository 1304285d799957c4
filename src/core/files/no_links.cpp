#include "core/files/no_links.h"

#include <system_error>
#include <vector>

#include "core/files/components.h"
#include "platform/remove_tree.h"

namespace mirelda {

namespace fs = std::filesystem;

Result<void> refuse_links_below(const fs::path& root, const fs::path& path) {
    fs::file_type found = fs::file_type::none;
    return refuse_links_below(root, path, found);
}

Result<void> refuse_links_below(const fs::path& root, const fs::path& path, fs::file_type& found) {
    auto below = components_below(root, path);
    if (!below) return AppError::message("Chemin invalide.");
    found = fs::file_type::none;
    if (below->empty()) {
        // The root itself, which may be a link.
        std::error_code ec;
        found = fs::status(root, ec).type();
        return ok();
    }
    fs::path at = root;
    for (const fs::path& name : *below) {
        at /= name;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(at, ec);
        if (st.type() == fs::file_type::not_found) {
            found = fs::file_type::not_found;
            return ok();  // nothing further can exist
        }
        if (fs::is_symlink(st)) return AppError::message("Chemin invalide.");
        // A place that cannot be examined is not refused here: using it fails on its own.
        if (ec) {
            found = fs::file_type::none;
            return ok();
        }
        found = st.type();
    }
    return ok();
}

void remove_below_quietly(const fs::path& root, const fs::path& path) {
    auto below = components_below(root, path);
    if (!below || below->empty()) return;
    // Nothing there: one look in place of opening every folder on the way
    // (nothing found through a link on the way is refused all the same).
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return;
    // Clean-up after the fact (see the header): what stays is tried again by
    // the next removal or left for the scan.
    (void)platform::remove_tree_no_follow(root, *below);
}

}  // namespace mirelda
