#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>
#include <string>

#include "platform/owned_fd.h"
#include "platform/write_all.h"

namespace mirelda::platform {

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    // A name no other writer uses: the process, a counter and a random part,
    // and O_EXCL so that a clash is a retry, never a shared file.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::string tmp;
    OwnedFd fd;
    for (int attempt = 0; attempt < 16 && !fd.is_open(); ++attempt) {
        tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
              std::to_string(rd() % 1000000);
        fd.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd.is_open() && errno != EEXIST) return AppError::io_errno(errno);
    }
    if (!fd.is_open()) return AppError::io_errno(EEXIST);
    // From here on, a failure takes the temporary file away.
    auto fail = [&](int err) {
        fd.reset();
        ::unlink(tmp.c_str());
        return AppError::io_errno(err);
    };
    // The file replaced keeps its permissions.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
    // A write that takes nothing has no errno of its own.
    if (int err = write_all(fd.get(), bytes.data(), bytes.size()); err != 0) {
        return fail(err == kWroteNothing ? EIO : err);
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (auto closed = fd.close(); !closed.ok()) return fail(closed.error().os_code());
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    return ok();
}

namespace {

// Reads the decimal number at the front of `text` and the '-' after it (none
// for the last one); false when it is not there.
bool take_number(std::string_view& text, unsigned long long& value, bool last) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (last) return text.empty();
    if (text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool is_stale_durable_temp(std::string_view file_name) {
    // The names are "{target}.tmp-{pid}-{counter}-{random}".
    const std::size_t mark = file_name.rfind(".tmp-");
    if (mark == std::string_view::npos || mark == 0) return false;
    std::string_view rest = file_name.substr(mark + 5);
    unsigned long long pid = 0, counter = 0, random = 0;
    if (!take_number(rest, pid, false) || !take_number(rest, counter, false) ||
        !take_number(rest, random, true))
        return false;
    return pid != static_cast<unsigned long long>(::getpid());
}

}  // namespace mirelda::platform
