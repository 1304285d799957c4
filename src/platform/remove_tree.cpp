#include "platform/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/owned_fd.h"

namespace mirelda::platform {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Keeps the first failure.
void note(int& first, int err) {
    if (first == 0 && err != 0 && err != ENOENT) first = err;
}

int remove_entry(int dir_fd, const char* name);

// Empties the open folder `fd`, then closes it.
int empty_folder(OwnedFd fd) {
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return errno;
    (void)fd.release();  // the folder stream owns it now
    int first = 0;
    // Names are gathered first: removing entries while reading the folder
    // may make readdir skip some.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    note(first, errno);
    for (const std::string& name : names) note(first, remove_entry(::dirfd(dir), name.c_str()));
    ::closedir(dir);
    return first;
}

int remove_entry(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) {
        // An empty folder (the trash's own folder of an item that left it)
        // goes in one call; only a folder that holds something is opened.
        if (::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
        OwnedFd fd(::openat(dir_fd, name, kDirFlags));
        if (fd.is_open()) {
            int first = empty_folder(std::move(fd));
            if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) note(first, errno);
            return first;
        }
        // Swapped for a link or a file since it was looked at: unlinked below as what it is now.
        if (errno != ELOOP && errno != ENOTDIR) return errno;
    }
    if (::unlinkat(dir_fd, name, 0) != 0) return errno == ENOENT ? 0 : errno;
    return 0;
}

// The folder that holds the last of `names`, each folder on the way opened
// without following a link; -1 with `err` set (0 when nothing is there).
OwnedFd open_parent(const std::filesystem::path& base, const std::vector<std::filesystem::path>& names,
                    int& err) {
    err = 0;
    if (names.empty()) {  // never the base itself
        err = EINVAL;
        return OwnedFd();
    }
    for (const auto& n : names) {
        if (n.empty() || n == "." || n == ".." || n.native().find('/') != std::string::npos) {
            err = EINVAL;
            return OwnedFd();
        }
    }
    OwnedFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) {
        err = errno == ENOENT ? 0 : errno;
        return fd;
    }
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        OwnedFd next(::openat(fd.get(), names[i].c_str(), kDirFlags));
        if (!next.is_open()) {
            err = errno == ENOENT ? 0 : errno;
            return next;
        }
        fd = std::move(next);
    }
    return fd;
}

int remove_below(const std::filesystem::path& base, const std::vector<std::filesystem::path>& names) {
    int err = 0;
    OwnedFd fd = open_parent(base, names, err);
    if (!fd.is_open()) return err;
    return remove_entry(fd.get(), names.back().c_str());
}

}  // namespace

Result<void> remove_tree_no_follow(const std::filesystem::path& base,
                                   const std::vector<std::filesystem::path>& names) {
    if (int err = remove_below(base, names); err != 0) return AppError::io_errno(err);
    return ok();
}

Result<void> remove_entry_no_follow(const std::filesystem::path& base,
                                    const std::vector<std::filesystem::path>& names, bool folder) {
    int err = 0;
    OwnedFd fd = open_parent(base, names, err);
    if (!fd.is_open()) {
        if (err != 0) return AppError::io_errno(err);
        return ok();
    }
    if (::unlinkat(fd.get(), names.back().c_str(), folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        return AppError::io_errno(errno);
    return ok();
}

}  // namespace mirelda::platform
