/*
 * Rebuilds the argument list from /proc/self/cmdline, flushes stdio, marks the descriptors
 * close-on-exec and then replaces the process. They are marked rather than closed, so after a
 * failed exec the caller still has them open.
 */
#include "platform/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace mirelda::platform {

namespace {

// Every descriptor above the standard three is closed by the exec, so the
// new run does not inherit the window's or the server's sockets.
void close_on_exec_all() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return;
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        // atoi turns "." and ".." into 0, so the first test skips them too.
        if (fd <= 2 || fd == own) continue;
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

}  // namespace

AppError restart_process() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        // Each argument ends in a NUL: "a\0\0b\0" gives "a", "" and "b", keeping the empty one.
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (args.empty()) return AppError::message("the program's arguments cannot be read");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers lead into `args`, which must stay unchanged until the exec.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The exec discards whatever stdio still buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    close_on_exec_all();
    ::execv("/proc/self/exe", argv.data());
    return AppError::io_errno(errno);
}

}  // namespace mirelda::platform
