/*
 * Opens a file below a root folder for reading, and works out the content type and byte range
 * needed to serve it. open_local_file() resolves root and path, tests the result against the root
 * and the private folders, opens it, then repeats the tests on the location the descriptor
 * reports. Only a file that passes both rounds hands its descriptor to the LocalFile, from which
 * read_at() then reads.
 */
#include "platform/local_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <utility>

namespace mirelda::platform {

namespace fs = std::filesystem;

namespace {

// realpath() needs every part of the path to exist and resolves all links; its errno is stored
// only on failure and if the caller wants it.
std::optional<std::string> real_path(const std::string& path, int* error) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) {
        if (error != nullptr) *error = errno;
        return std::nullopt;
    }
    return std::string(buf);
}

// Strictly below: the root itself does not count. The slash test keeps "/photos2/a" from passing
// as part of "/photos". The root "/" is handled apart because it already ends in its slash.
bool is_below(const std::string& path, const std::string& root) {
    if (root == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The whole text must be digits. from_chars() accepts no sign or leading space for an unsigned
// type and reports overflow, so "+5", "5x" and 18446744073709551616 all give nothing.
std::optional<std::uint64_t> read_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Inode numbers repeat from one file system to another, so the device is compared with them.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

std::string join(const std::string& folder, std::string_view name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

bool same_ascii_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// `real` is a resolved path below `real_root`.  A private folder is found by
// its identity on disk, so that no other spelling of its name (another case
// or a trailing dot on a FAT drive) leads around the rule.
bool outside_private_parts(const std::string& real, const std::string& real_root,
                           const std::vector<PrivateFolder>& folders) {
    if (folders.empty()) return true;
    // The first character after the root's slash: with the root "/photos" it is 8, and in
    // "/photos/cache/a.jpg" `top_end` is then 13, which makes the top folder "/photos/cache".
    std::size_t start = real_root == "/" ? 1 : real_root.size() + 1;
    std::size_t top_end = real.find('/', start);
    if (top_end == std::string::npos) return true;  // a file directly in the root
    auto top = identity(real.substr(0, top_end));
    // A folder whose identity cannot be read cannot be told from a private one, so the path is
    // refused.
    if (!top) return false;
    for (const PrivateFolder& folder : folders) {
        std::string folder_path = join(real_root, folder.name);
        // A private folder that does not exist has no identity and so never equals `top`.
        if (identity(folder_path) != top) continue;
        std::size_t sub_end = real.find('/', top_end + 1);
        if (sub_end == std::string::npos) return false;  // the catalogue, its journal, the import records
        auto sub = identity(real.substr(0, sub_end));
        if (!sub) return false;
        for (const std::string& served : folder.served) {
            // Only the first level below the private folder is compared; whatever lies deeper in a
            // served sub-folder is allowed.
            if (identity(join(folder_path, served)) == sub) return true;
        }
        return false;
    }
    return true;
}

// For a path that does not exist: whether it would lie in a private folder
// outside its served sub-folders (nothing is told about those).
bool names_private_part(const std::string& lexical, const std::string& root,
                        const std::vector<PrivateFolder>& folders) {
    // The caller has checked that the path is below the root, so this start is within the string.
    // Names are compared here because a missing path has no identity on disk.
    std::string_view rest = std::string_view(lexical).substr(root == "/" ? 1 : root.size() + 1);
    auto slash = rest.find('/');
    std::string_view top = rest.substr(0, slash);
    std::string_view below = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    auto sub_end = below.find('/');
    std::string_view sub = below.substr(0, sub_end);
    for (const PrivateFolder& f : folders) {
        if (!same_ascii_name(f.name, top)) continue;
        // A name directly in the private folder counts as private even if it equals a served
        // sub-folder's name.
        bool served = sub_end != std::string_view::npos &&
                      std::any_of(f.served.begin(), f.served.end(),
                                  [&](const std::string& name) { return same_ascii_name(name, sub); });
        return !served;
    }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Returns fewer bytes than asked when the file ends first, and none from an offset at or past the
// end. pread() leaves the descriptor's own position alone, so reads do not depend on each other's
// order.
Result<std::string> LocalFile::read_at(std::uint64_t offset, std::size_t length) const {
    if (!fd_.is_open()) return AppError::io_errno(EBADF);
    std::string out(length, '\0');
    std::size_t got = 0;
    // One pread() may deliver less than asked, so the loop goes on until the length is reached or
    // the file ends.
    while (got < length) {
        ssize_t n = ::pread(fd_.get(), out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AppError::io_errno(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

LocalFile open_local_file(const std::optional<std::string>& root, std::string_view path,
                          const std::vector<PrivateFolder>& private_folders) {
    LocalFile file;
    // Set before the first test, so that each early return is a refusal unless a later line says
    // otherwise.
    file.status = LocalFileStatus::Refused;
    if (!root || root->empty() || path.empty() || path.front() != '/') return file;
    // A NUL would end the path early in the system calls, which would then look at another file
    // than the one asked for.
    if (path.find('\0') != std::string_view::npos) return file;

    auto real_root = real_path(*root, nullptr);
    if (!real_root) return file;
    std::string wanted(path);
    int error = 0;
    auto real = real_path(wanted, &error);
    if (!real) {
        // Only a missing file that would lie in the library is "not found";
        // nothing is told about paths elsewhere.
        std::string lexical = fs::path(wanted).lexically_normal().string();
        std::string lexical_root = fs::path(*root).lexically_normal().string();
        // The path may be spelled with the root as given or as resolved. If "/lib" is a link to
        // "/mnt/photos", a missing "/lib/x.jpg" matches the first and "/mnt/photos/x.jpg" the
        // second. Normalising has removed "..", so "/lib/../etc/x" matches neither.
        for (const std::string* r : {&lexical_root, &*real_root}) {
            if (error == ENOENT && is_below(lexical, *r) &&
                !names_private_part(lexical, *r, private_folders)) {
                file.status = LocalFileStatus::NotFound;
            }
        }
        return file;
    }
    if (!is_below(*real, *real_root) || !outside_private_parts(*real, *real_root, private_folders))
        return file;

    // O_NOFOLLOW makes the open fail if the last part has become a link since it was resolved.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    OwnedFd opened_fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!opened_fd.is_open()) {
        // The file was there when the path was resolved, so this is one removed in between.
        if (errno == ENOENT) file.status = LocalFileStatus::NotFound;
        return file;
    }
    const int fd = opened_fd.get();
    struct stat st {};
    // The descriptor's own location is checked again: a folder on the way
    // may have been swapped for a link since the path was resolved.
    std::array<char, PATH_MAX> opened{};
    std::string fd_link = "/proc/self/fd/" + std::to_string(fd);
    // readlink() writes no ending NUL, so the string is built from the returned length.
    ssize_t n = ::readlink(fd_link.c_str(), opened.data(), opened.size() - 1);
    std::string opened_path(opened.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    // Folders, FIFOs and devices are refused here, once the descriptor tells what was really
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || n <= 0 || !is_below(opened_path, *real_root) ||
        !outside_private_parts(opened_path, *real_root, private_folders)) {
        return file;
    }
    // Non-blocking mode was wanted for the open alone.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = std::move(opened_fd);
    file.status = LocalFileStatus::Found;
    // Taken from the descriptor and not from the path, so it belongs to the file that was opened.
    file.size = static_cast<std::uint64_t>(st.st_size);
    // The resolved name decides: a link "a" to "b.png" is served as image/png.
    file.content_type = media_content_type(*real);
    return file;
}

std::string media_content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kTypes{{
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"png", "image/png"},
        {"gif", "image/gif"},         {"webp", "image/webp"},       {"bmp", "image/bmp"},
        {"tif", "image/tiff"},        {"tiff", "image/tiff"},       {"heic", "image/heic"},
        {"heif", "image/heif"},       {"avif", "image/avif"},       {"mp4", "video/mp4"},
        {"m4v", "video/x-m4v"},       {"mov", "video/quicktime"},   {"webm", "video/webm"},
        {"mkv", "video/x-matroska"},  {"avi", "video/x-msvideo"},   {"3gp", "video/3gpp"},
        {"mts", "video/mp2t"},        {"m2ts", "video/mp2t"},       {"dng", "image/x-adobe-dng"},
        {"cr2", "image/x-canon-cr2"}, {"nef", "image/x-nikon-nef"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string ext(path.substr(dot + 1));
    // Only ASCII letters are lowered, enough for the table: "IMG.JPG" becomes "jpg" and matches.
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return std::string(type);
    }
    return "application/octet-stream";
}

// Text that cannot be read as a single range gives `whole`, the default value; Unsatisfiable is
// kept for a readable range that covers no byte of the file. `first` and `last` are both
// inclusive.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size, std::uint64_t max_length) {
    ByteRange whole;
    header = trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() <= kUnit.size() || header.substr(0, kUnit.size()) != kUnit) return whole;
    std::string_view range_text = trim(header.substr(kUnit.size()));
    if (range_text.find(',') != std::string_view::npos) return whole;
    auto dash = range_text.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view a = trim(range_text.substr(0, dash));
    std::string_view b = trim(range_text.substr(dash + 1));

    ByteRange r;
    r.kind = ByteRange::Kind::Partial;
    if (a.empty()) {
        auto suffix = read_number(b);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
        // The last N bytes: of 1000, "bytes=-200" gives 800 to 999, and "bytes=-5000" the whole 0
        // to 999.
        r.first = *suffix >= size ? 0 : size - *suffix;
        r.last = size - 1;
    } else {
        auto first = read_number(a);
        if (!first) return whole;
        std::optional<std::uint64_t> last;
        if (!b.empty()) {
            last = read_number(b);
            if (!last || *last < *first) return whole;
        }
        // This also catches an empty file, so `size - 1` below cannot wrap around.
        if (*first >= size) return {ByteRange::Kind::Unsatisfiable, 0, 0};
        r.first = *first;
        // An open or overlong end stops at the last byte: of 1000, both "bytes=900-" and
        // "bytes=900-5000" give 900 to 999.
        r.last = last && *last < size ? *last : size - 1;
    }
    // A `max_length` of 0 sets no limit. With 100, "bytes=0-" of a 1000-byte file is cut to 0 to
    // 99.
    if (max_length > 0 && r.last - r.first + 1 > max_length) r.last = r.first + max_length - 1;
    return r;
}

}  // namespace mirelda::platform
