/*
 * Mounts a tmpfs or a bind mount for the life of an object. A refused mount leaves mounted_ false
 * with the system's reason, and only what was mounted is unmounted.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "support/test_env.h"

namespace mirelda::test {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(std::size_t bytes, fs::path at)
    : path_(at.empty() ? fresh_dir("disque") : std::move(at)) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        refusal_ = "a tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    unmount();
}

void SmallDisk::unmount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    // Cleared so that the destructor, after an explicit unmount(), does not detach whatever lies
    // at that path.
    mounted_ = false;
}

void SmallDisk::fill() {
    const fs::path filler = path_ / "remplissage";
    // O_APPEND lets a second fill() go on at the end of the file instead of rewriting its start.
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    // Large blocks first, then single bytes for the last partial page.
    std::vector<char> block(1 << 16, 'r');
    // A block that fits only in part gives a short, positive count and the loop tries again; only
    // 0 or an error moves on to single bytes.
    for (std::size_t size : {block.size(), std::size_t{1}}) {
        while (true) {
            ssize_t n = ::write(fd, block.data(), size);
            if (n <= 0) break;
        }
    }
    ::close(fd);
}

void SmallDisk::make_room() {
    // With the error code, a filler that is not there is no failure.
    std::error_code ec;
    fs::remove(path_ / "remplissage", ec);
}

BindMount::BindMount(const fs::path& from, const fs::path& at) : at_(at) {
    if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        refusal_ = "a folder cannot be bind-mounted here: " + std::string(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

BindMount::~BindMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace mirelda::test
