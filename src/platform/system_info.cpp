/*
 * Reads os-release from the first of two places that can be read, and copies three of uname's
 * fields into strings. A failure comes back as an empty optional, without the reason.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>

#include <fstream>

namespace mirelda::platform {

namespace {

// The file is small; anything past this is not os-release.
constexpr std::streamsize kMaxBytes = std::streamsize{64} * 1024;

std::optional<std::string> read_small_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(kMaxBytes), '\0');
    in.read(text.data(), kMaxBytes);
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case, so only
    // badbit counts as failure.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::optional<std::string> read_os_release() {
    if (auto text = read_small_file("/etc/os-release")) return text;
    return read_small_file("/usr/lib/os-release");
}

std::optional<KernelInfo> kernel_info() {
    struct utsname u {};
    if (::uname(&u) != 0) return std::nullopt;
    return KernelInfo{u.sysname, u.release, u.machine};
}

}  // namespace mirelda::platform
