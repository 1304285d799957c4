#include "platform/file_times.h"

#include <sys/stat.h>

#include <cerrno>

namespace mirelda::platform {

std::optional<std::int64_t> modified_unix_seconds(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // tv_nsec is never negative, so tv_sec is already the time rounded down.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

Result<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return AppError::io_errno(errno);
    return FileFacts{S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

}  // namespace mirelda::platform
