// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirelda::test {

struct ProcessResult {
    int exit_code = -1;  // when it exited
    int signal = 0;      // when a signal ended it
    pid_t pid = -1;      // the process id it had
    std::string out;
    std::string err;
};

// Who a child runs as: the test's rights (root's, in CI) dropped for those
// of `uid` and `gid`, without any other group, before the program starts.
struct ChildIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
};

// A program started in the background with its standard input on /dev/null
// and its two output streams read by the test.  `env` entries are added to
// (or, with an empty value "\0unset", removed from) the current environment.
// A child that cannot take `identity` ends with exit code 126 before the
// program starts.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 const std::optional<ChildIdentity>& identity = std::nullopt);
    // A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until the standard output holds `text`; false when the program
    // ended or `timeout_seconds` passed first.
    bool wait_for_output(const std::string& text, int timeout_seconds = 60);
    // What the standard output held at the last read.
    const std::string& output() const { return result_.out; }
    void send_signal(int sig);
    // Its process id while it runs (/proc/<pid>/ for its figures).
    pid_t pid() const { return pid_; }
    // False once it has ended (it is then reaped); reads what it wrote so far.
    bool running();
    // Sends `sig` unless it has ended, and waits for the end.
    ProcessResult stop(int sig);
    // Reads both streams to their end (killing the program once the time-out
    // has passed) and returns how it ended with everything it wrote.
    ProcessResult wait(int timeout_seconds = 60);

  private:
    // Reads what is there within `timeout_ms`; false once both streams are closed.
    bool read_some(int timeout_ms);

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    ProcessResult result_;
};

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {}, int timeout_seconds = 60,
                          const std::optional<ChildIdentity>& identity = std::nullopt);

}  // namespace mirelda::test
