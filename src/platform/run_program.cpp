#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace mirelda::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The spawn attributes and file actions, released on every way out.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool prepare() {
        // A group of its own (the kill on time-out reaches what the program
        // started); no blocked signals and default dispositions (ignored ones
        // would stay ignored across exec); nothing of ours but /dev/null.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawnattr_setflags(
                   &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setpgroup(&attr, 0) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    }
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// True once the child has ended (not yet reaped), false when the deadline
// passed first.  A process descriptor is waited on where the kernel offers
// one; otherwise the child is polled.
bool ended_before(pid_t pid, Clock::time_point deadline) {
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        int n;
        do {
            pollfd p{fd, POLLIN, 0};
            n = poll(&p, 1, remaining_ms(deadline));
        } while (n < 0 && errno == EINTR);
        close(fd);
        if (n >= 0) return n > 0;
        // A failed wait falls back to polling below.
    }
#endif
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        siginfo_t info{};
        // WNOWAIT: the child stays to be reaped by the caller.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(remaining_ms(deadline))));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

ProgramEnd run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit) {
    ProgramEnd end;
    SpawnSetup setup;
    if (!setup.prepare()) return end;

    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto deadline = Clock::now() + limit;
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0)
        return end;
    end.pid = pid;

    if (!ended_before(pid, deadline)) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);  // also when it has left its group
        reap(pid);
        end.how = ProgramEnd::How::TimedOut;
        return end;
    }
    const int status = reap(pid);
    if (WIFEXITED(status)) {
        end.how = ProgramEnd::How::Exited;
        end.exit_code = WEXITSTATUS(status);
    } else {
        end.how = ProgramEnd::How::Signalled;
    }
    return end;
}

}  // namespace mirelda::platform
