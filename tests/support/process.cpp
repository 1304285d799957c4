/*
 * Forks and executes a program with a pipe on each output stream, and gathers its text and its end
 * in result_. Every read goes through read_some, so the text grows whether the test waits for
 * output, asks if the program runs or waits for its end. pid_ becomes -1 once the child is reaped,
 * so that send_signal cannot hit a process that took over the number.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace mirelda::test {

namespace {

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll would take that as waiting without limit.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::optional<ChildIdentity>& identity) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
    pid_ = fork();
    result_.pid = pid_;
    if (pid_ == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        for (const auto& [k, v] : env) {
            // The length is given because the text begins with a NUL, at which a plain literal
            // would end. A truly empty value still sets an empty variable.
            if (v == std::string("\0unset", 6)) {
                unsetenv(k.c_str());
            } else {
                setenv(k.c_str(), v.c_str(), 1);
            }
        }
        // The groups first: once the user is changed, they can no longer be.
        if (identity &&
            (setgroups(0, nullptr) != 0 || setgid(identity->gid) != 0 || setuid(identity->uid) != 0))
            _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and unwritten stdio buffers
        // that the fork copied from the test.
        _exit(127);
    }
    // While the parent held these write ends, its reads would never meet the end of the streams.
    close(out_pipe[1]);
    close(err_pipe[1]);
    fds_[0] = out_pipe[0];
    fds_[1] = err_pipe[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : fds_)
        if (fd >= 0) close(fd);
}

// A time-out also returns true, as the streams are still open, so callers in a loop must watch
// their own deadline. poll passes over a negative descriptor, which is how a stream already closed
// is left out.
bool ChildProcess::read_some(int timeout_ms) {
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // A stream whose writer is gone may report POLLHUP alone; the read then gives 0 and closes
        // it.
        if (fds_[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(fds_[i], buf, sizeof buf);
        if (n <= 0) {
            close(fds_[i]);
            fds_[i] = -1;
        } else {
            (i == 0 ? result_.out : result_.err).append(buf, static_cast<std::size_t>(n));
        }
    }
    return fds_[0] >= 0 || fds_[1] >= 0;
}

bool ChildProcess::wait_for_output(const std::string& text, int timeout_seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    while (result_.out.find(text) == std::string::npos) {
        int left = ms_until(deadline);
        if (left == 0 || !read_some(left)) return result_.out.find(text) != std::string::npos;
    }
    return true;
}

void ChildProcess::send_signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

// The streams are drained before waitpid: a child blocked on a full pipe would otherwise never
// end. A program killed at the time-out shows signal SIGKILL and keeps exit_code -1.
ProcessResult ChildProcess::wait(int timeout_seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        int left = ms_until(deadline);
        if (left == 0) {
            kill(pid_, SIGKILL);
            break;
        }
        if (!read_some(left)) break;
    }
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    }
    return result_;
}

bool ChildProcess::running() {
    read_some(0);
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once it is reaped the status is kept in result_, and a
    // later wait() only reads what is left in the pipes.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    return false;
}

ProcessResult ChildProcess::stop(int sig) {
    send_signal(sig);
    // A program that ignores the signal is killed after wait()'s default time-out.
    return wait();
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          int timeout_seconds, const std::optional<ChildIdentity>& identity) {
    ChildProcess child(argv, env, identity);
    return child.wait(timeout_seconds);
}

}  // namespace mirelda::test
