#include "platform/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace mirelda::platform {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Keeps the first failure.
void note(int& first, int err) {
    if (first == 0 && err != 0 && err != ENOENT) first = err;
}

int remove_entry(int dir_fd, const char* name);

// Empties the open folder `fd`, then closes it.
int empty_folder(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int err = errno;
        ::close(fd);
        return err;
    }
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
        int fd = ::openat(dir_fd, name, kDirFlags);
        if (fd >= 0) {
            int first = empty_folder(fd);
            if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) note(first, errno);
            return first;
        }
        // Swapped for a link or a file since it was looked at: unlinked below as what it is now.
        if (errno != ELOOP && errno != ENOTDIR) return errno;
    }
    if (::unlinkat(dir_fd, name, 0) != 0) return errno == ENOENT ? 0 : errno;
    return 0;
}

}  // namespace

int remove_tree_no_follow(const std::filesystem::path& base,
                          const std::vector<std::filesystem::path>& names) {
    if (names.empty()) return EINVAL;  // never the base itself
    for (const auto& n : names) {
        if (n.empty() || n == "." || n == ".." || n.native().find('/') != std::string::npos) return EINVAL;
    }
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        int next = ::openat(fd, names[i].c_str(), kDirFlags);
        int err = errno;
        ::close(fd);
        if (next < 0) return err == ENOENT ? 0 : err;
        fd = next;
    }
    int result = remove_entry(fd, names.back().c_str());
    ::close(fd);
    return result;
}

}  // namespace mirelda::platform
