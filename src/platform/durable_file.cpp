#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>
#include <string>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/write_all.h"

namespace mirelda::platform {

namespace {

// A name no other writer uses: the process, a counter and a random part;
// the file is made with O_EXCL (or link), so that a clash is a retry, never
// a shared file.
std::string temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd() % 1000000);
}

// Writes `bytes` to a new temporary file named after `target`, in its
// folder, flushes and closes it; its name comes back.  With `keep_mode`, the
// file it is to replace lends it its permissions.  On failure the temporary
// file is removed.
Result<std::string> write_temporary(const std::filesystem::path& target, std::string_view bytes,
                                    bool keep_mode) {
    std::string tmp;
    OwnedFd fd;
    for (int attempt = 0; attempt < 16 && !fd.is_open(); ++attempt) {
        tmp = temporary_name(target);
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
    struct stat old {};
    if (keep_mode && ::stat(target.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return fail(errno);
    // A write that takes nothing has no errno of its own.
    if (int err = write_all(fd.get(), bytes.data(), bytes.size()); err != 0) {
        return fail(err == kWroteNothing ? EIO : err);
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (auto closed = fd.close(); !closed.ok()) return fail(closed.error().os_code());
    return tmp;
}

}  // namespace

Result<void> link_file_over(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::string tmp;
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmp = temporary_name(target);
        if (::link(source.c_str(), tmp.c_str()) == 0) break;
        if (errno != EEXIST) return AppError::io_errno(errno);
        tmp.clear();
    }
    if (tmp.empty()) return AppError::io_errno(EEXIST);
    // A rename between two names of one file does nothing and succeeds: when
    // `target` already is `source`, the temporary name would stay behind.
    const std::string left = tmp;
    Result<void> placed = PendingFile(std::move(tmp)).place(target);
    ::unlink(left.c_str());
    return placed;
}

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    // The file replaced keeps its permissions.
    PendingFile file(TRY(write_temporary(path, bytes, true)));
    return file.place(path);
}

PendingFile::~PendingFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_ = std::exchange(other.temp_, std::string());
    }
    return *this;
}

Result<void> PendingFile::place(const std::filesystem::path& target) {
    if (temp_.empty()) return AppError::io_errno(ENOENT);
    const std::string from = std::exchange(temp_, std::string());
    if (::rename(from.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(from.c_str());
        return AppError::io_errno(err);
    }
    return ok();
}

Result<PendingFile> write_pending_file(const std::filesystem::path& target, std::string_view bytes,
                                       bool keep_mode) {
    return PendingFile(TRY(write_temporary(target, bytes, keep_mode)));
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
