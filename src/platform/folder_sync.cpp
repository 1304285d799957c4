/*
 * Opens folders read-only and flushes them to the disk. A single folder gets an fsync; a set is
 * first grouped by device, and each group then gets either one fsync per folder or one syncfs for
 * its whole file system.
 */
#include "platform/folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/owned_fd.h"

namespace mirelda::platform {

namespace {

// Past this many folders of one file system, one flush of the file system
// costs less than a flush of each.
constexpr std::size_t kFoldersFlushedOneByOne = 8;

Result<OwnedFd> open_folder(const std::filesystem::path& folder) {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return AppError::io_errno(errno);
    return OwnedFd(fd);
}

}  // namespace

Result<void> sync_folder(const std::filesystem::path& folder) {
    OwnedFd fd = TRY(open_folder(folder));
    if (::fsync(fd.get()) != 0) return AppError::io_errno(errno);
    return ok();
}

Result<void> sync_folders(const std::set<std::filesystem::path>& folders) {
    // The pointers refer to the caller's set, which stays unchanged while the map lives. Grouping
    // ends before flushing begins, so a folder that cannot be read fails the call with nothing
    // flushed.
    std::map<dev_t, std::vector<const std::filesystem::path*>> by_device;
    for (const std::filesystem::path& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return AppError::io_errno(errno);
        by_device[st.st_dev].push_back(&folder);
    }
    for (const auto& [device, members] : by_device) {
        // With the limit at 8, eight folders of one device take eight fsync calls and nine take
        // one syncfs.
        if (members.size() <= kFoldersFlushedOneByOne) {
            for (const std::filesystem::path* folder : members) TRY(sync_folder(*folder));
            continue;
        }
        // A descriptor of any member will do, since syncfs acts on the file system it lies on.
        OwnedFd fd = TRY(open_folder(*members.front()));
        if (::syncfs(fd.get()) != 0) return AppError::io_errno(errno);
    }
    return ok();
}

}  // namespace mirelda::platform
