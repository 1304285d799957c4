/*
 * Walks folders by handle: a descriptor is opened, turned into a directory stream by stream_of and
 * kept in a Listing, which closes it when the reader ends. next() then reads one entry at a time
 * from that stream, and open_folder() opens a subfolder relative to its descriptor. Each reader
 * has a stream of its own, so a subfolder's reader does not depend on its parent once opened. A
 * reader that was moved from has no Listing and must not be used until it is assigned again.
 */
#include "platform/dir_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/owned_fd.h"

namespace mirelda::platform {

struct DirReader::Listing {
    explicit Listing(DIR* stream) : dir(stream) {}
    // Only read from: a failed close loses nothing.
    ~Listing() { (void)::closedir(dir); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    DIR* dir;
};

namespace {

// The folder stream over `fd`, which it owns from then on; the system error
// (and `fd` closed) when there is none.
Result<DIR*> stream_of(OwnedFd fd) {
    // errno is still the one left by the open call that made `fd`, so nothing that could change it
    // may come between.
    if (!fd.is_open()) return AppError::io_errno(errno);
    DIR* dir = ::fdopendir(fd.get());
    // The error is read before `fd` goes out of scope and closes the descriptor.
    if (dir == nullptr) return AppError::io_errno(errno);
    (void)fd.release();  // the folder stream owns it now
    return dir;
}

// The entry's type when the listing gave none: its own, a link not followed.
DirEntryType looked_up_type(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DirEntryType::Unreadable;
    if (S_ISDIR(st.st_mode)) return DirEntryType::Folder;
    if (S_ISREG(st.st_mode)) return DirEntryType::File;
    if (S_ISLNK(st.st_mode)) return DirEntryType::Link;
    return DirEntryType::Other;
}

DirEntryType type_of(DIR* dir, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return DirEntryType::Folder;
        case DT_REG:
            return DirEntryType::File;
        case DT_LNK:
            return DirEntryType::Link;
        case DT_UNKNOWN:
            // Some filesystems leave the type out; only their entries cost a system call here.
            return looked_up_type(::dirfd(dir), entry.d_name);
        default:
            return DirEntryType::Other;
    }
}

}  // namespace

DirReader::DirReader(std::unique_ptr<Listing> listing) : listing_(std::move(listing)) {}
// The moves and the destructor are defined in this file because unique_ptr needs the complete
// Listing to delete it, and the header only declares it.
DirReader::DirReader(DirReader&& other) noexcept = default;
DirReader& DirReader::operator=(DirReader&& other) noexcept = default;
DirReader::~DirReader() = default;

Result<DirReader> DirReader::open(const std::filesystem::path& path) {
    DIR* dir = TRY(stream_of(OwnedFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
    return DirReader(std::make_unique<Listing>(dir));
}

Result<DirReader> DirReader::open_folder(const std::string& name) const {
    // O_NOFOLLOW is what sets this apart from open(): a link put in the folder's place makes the
    // call fail instead of being followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    DIR* dir = TRY(stream_of(OwnedFd(::openat(::dirfd(listing_->dir), name.c_str(), flags))));
    return DirReader(std::make_unique<Listing>(dir));
}

Result<std::optional<DirEntry>> DirReader::next() {
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because earlier calls, such as the look-up in type_of, may
        // have left a value in it.
        errno = 0;
        const dirent* entry = ::readdir(listing_->dir);
        if (entry == nullptr) {
            if (errno != 0) return AppError::io_errno(errno);
            return std::optional<DirEntry>{};
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        return std::optional<DirEntry>{DirEntry{entry->d_name, type_of(listing_->dir, *entry)}};
    }
}

}  // namespace mirelda::platform
