#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

#include "platform/write_all.h"

namespace mirelda::platform {

int write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    // A name no other writer uses: the process, a counter and a random part,
    // and O_EXCL so that a clash is a retry, never a shared file.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
              std::to_string(rd() % 1000000);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    };
    // A write that takes nothing has no errno of its own.
    if (int err = write_all(fd, bytes.data(), bytes.size()); err != 0) {
        return fail(err == kWroteNothing ? EIO : err);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return err;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return err;
    }
    return 0;
}

}  // namespace mirelda::platform
