/*
 * Maps the library's folder tree and its relative texts onto file paths. Going in, join_rel_path
 * builds a path from a "/"-joined text piece by piece, and safe_join adds the look for links below
 * the root; going out, components_below takes the root off and join_texts joins what is left.
 * unique_file_path and part_file_path choose names for new files without creating them, so a free
 * name holds only until something else is written there. No state is kept between calls.
 */
#include "core/files/layout.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "core/files/components.h"
#include "core/files/no_links.h"
#include "platform/process_id.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

fs::path data_dir(const fs::path& root) {
    return root / ".mirelda";
}

// Nothing is there, or it cannot be examined.  A link counts as taken even
// when it leads nowhere, so a link is never replaced by a new file.
bool path_is_free(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    // An error must count as free: with a folder that cannot be examined, the last loop of
    // unique_file_path would otherwise never end.
    return ec || st.type() == fs::file_type::not_found;
}

std::string join_texts(const std::vector<fs::path>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += component_text(parts[i]);
    }
    return out;
}

}  // namespace

Result<void> ensure_library_layout(const fs::path& root) {
    const fs::path folders[] = {root,
                                inbox_dir(root),
                                data_dir(root),
                                thumbs_dir(root),
                                previews_dir(root),
                                faces_dir(root),
                                trash_dir(root),
                                import_tmp_dir(root)};
    for (const fs::path& dir : folders) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return AppError::io(ec);
        // A link to a folder passes, as is_directory follows it. Something else can be there with
        // no error set, hence the file_exists put in its place.
        if (!fs::is_directory(dir, ec)) {
            return AppError::io(ec ? ec : std::make_error_code(std::errc::file_exists));
        }
    }
    return ok();
}

fs::path inbox_dir(const fs::path& root) {
    return root / "À trier";
}
fs::path thumbs_dir(const fs::path& root) {
    return data_dir(root) / "thumbs";
}
// The name hangs on the id alone, so it still holds when the media is moved or renamed.
fs::path thumb_path(const fs::path& root, std::int64_t id) {
    return thumbs_dir(root) / fmt::format("{}.jpg", id);
}
fs::path previews_dir(const fs::path& root) {
    return data_dir(root) / "previews";
}
fs::path preview_path(const fs::path& root, std::int64_t id) {
    return previews_dir(root) / fmt::format("{}-full.jpg", id);
}
fs::path faces_dir(const fs::path& root) {
    return data_dir(root) / "faces";
}
fs::path trash_dir(const fs::path& root) {
    return data_dir(root) / "corbeille";
}
fs::path import_tmp_dir(const fs::path& root) {
    return data_dir(root) / "import-tmp";
}
fs::path last_import_path(const fs::path& root) {
    return data_dir(root) / "last-import.json";
}
fs::path deletable_originals_path(const fs::path& root) {
    return data_dir(root) / "deletable-originals.json";
}

Result<fs::path> join_rel_path(const fs::path& root, std::string_view rel) {
    fs::path out = root;
    while (true) {
        std::size_t slash = rel.find('/');
        std::string_view piece = rel.substr(0, slash);
        if (piece == "..") return AppError::message("Chemin invalide.");
        // The system would cut the path at a NUL byte, and what is left could
        // name another place (such as "..").
        if (piece.find('\0') != std::string_view::npos) return AppError::message("Chemin invalide.");
        // Pieces are appended one by one without their slashes: "/2024//a.jpg" gives
        // root/2024/a.jpg, while appending a path that begins with "/" would replace the root
        // altogether.
        if (!piece.empty() && piece != ".") out /= fs::path(std::string(piece));
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return out;
}

Result<fs::path> safe_join(const fs::path& root, std::string_view rel) {
    fs::path out = TRY(join_rel_path(root, rel));
    TRY(refuse_links_below(root, out));
    return out;
}

Result<fs::path> safe_join(const fs::path& root, std::string_view rel, fs::file_type& found) {
    // When the text itself is refused, the function returns here and `found` keeps the caller's
    // value.
    fs::path out = TRY(join_rel_path(root, rel));
    TRY(refuse_links_below(root, out, found));
    return out;
}

std::optional<std::string> library_rel_path(const fs::path& root, const fs::path& path) {
    auto below = components_below(root, path);
    if (!below) return std::nullopt;
    for (const fs::path& c : *below) {
        // root/../x begins with the root's components and yet lies outside it.
        if (c == "..") return std::nullopt;
    }
    std::string text = join_texts(*below);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string rel_path_text(const fs::path& root, const fs::path& path) {
    if (auto below = components_below(root, path)) return join_texts(*below);
    return join_texts(path_components(path));
}

std::string component_text(const fs::path& component) {
    return platform::to_valid_utf8(component.native());
}

fs::path part_file_path(const fs::path& target) {
    auto name = last_name(target);
    if (!name) return target / "fichier.part";
    std::vector<fs::path> parts = path_components(target);
    fs::path folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder /= parts[i];
    // The suffix follows the whole name, so a.jpg gives a.jpg.part and a.png beside it a.png.part,
    // with no clash.
    return folder / fs::path(name->native() + ".part");
}

fs::path unique_file_path(const fs::path& dir, std::string_view name) {
    return unique_file_path(dir, name, nullptr);
}

fs::path unique_file_path(const fs::path& dir, std::string_view name, const NameTaken& taken) {
    // The form without a filter passes nullptr, an empty function: calling it would throw, so it
    // is tested first.
    const auto is_free = [&](const fs::path& p) { return path_is_free(p) && !(taken && taken(p)); };
    fs::path first = dir / fs::path(std::string(name));
    if (is_free(first)) return first;

    std::string stem = "photo";
    std::string extension;
    if (auto last = last_name(fs::path(std::string(name)))) {
        const std::string& text = last->native();
        std::size_t dot = text.rfind('.');
        std::string s = text;
        // The cut is at the last dot: "a.b.jpg" gives "a.b-2.jpg". A leading dot is no cut, so
        // ".jpg" gives ".jpg-2".
        if (dot != std::string::npos && dot > 0) {
            s = text.substr(0, dot);
            extension = text.substr(dot + 1);
        }
        // A stem that is not UTF-8 gives way to "photo" and such an extension is dropped, so the
        // numbered names are valid UTF-8.
        if (platform::is_valid_utf8(s)) stem = s;
        if (!platform::is_valid_utf8(extension)) extension.clear();
    }

    for (int n = 2; n <= 9999; ++n) {
        std::string candidate =
            extension.empty() ? fmt::format("{}-{}", stem, n) : fmt::format("{}-{}.{}", stem, n, extension);
        fs::path p = dir / candidate;
        if (is_free(p)) return p;
    }
    // Last resort, without the extension; should that be taken too, count on
    // after it so that no existing file is ever chosen.
    std::uint32_t pid = platform::current_process_id();
    fs::path p = dir / fmt::format("{}-{}", stem, pid);
    for (std::uint64_t k = 2; !is_free(p); ++k) p = dir / fmt::format("{}-{}-{}", stem, pid, k);
    return p;
}

fs::path absolute_path(const fs::path& path) {
    fs::path full = path;
    if (!path.is_absolute()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        // Without a current folder the path stays relative, as "./" and what was given.
        full = (ec ? fs::path(".") : cwd) / path;
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(full, ec);
    // canonical fails for a path that does not exist; that one comes back unresolved, its ".." and
    // links still in it.
    return ec ? full : resolved;
}

}  // namespace mirelda
