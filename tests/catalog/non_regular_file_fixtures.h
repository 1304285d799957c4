// Special files in place of media: named pipes, which hold a reader that
// opens them for ever, and device nodes.  A test that finds a reader held
// lets it go by opening and closing the pipe's other end, so that it ends
// (and fails) instead of hanging.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace mirelda::test {

// A named pipe at `file`, replacing what is there.
inline void make_pipe(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0) << file << ": " << std::strerror(errno);
}

// A character device of the kind of /dev/null at `file`, replacing what is
// there; false (with a line saying why) where this process may not make one.
inline bool make_null_device(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) return true;
    std::cout << "no device node at " << file << " (" << std::strerror(errno) << "): case left out\n";
    return false;
}

// Lets go whatever waits to read the pipes: a writer opens and closes, and
// the reader sees the end of its data.  Nothing happens to a pipe no one reads.
inline void release_pipes(const std::vector<std::filesystem::path>& pipes) {
    for (const auto& pipe : pipes) {
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

// Runs `work` on a thread of its own; whether it ended within `limit`.  Work
// still running then is let go by releasing `pipes` until it ends, so the
// caller never waits for ever.
inline bool ends_within(std::chrono::milliseconds limit, const std::function<void()>& work,
                        const std::vector<std::filesystem::path>& pipes) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool in_time = ended.wait_for(limit) == std::future_status::ready;
    while (ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) release_pipes(pipes);
    worker.join();
    return in_time;
}

}  // namespace mirelda::test
