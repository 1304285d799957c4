// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mirelda::test {

struct ProcessResult {
    int exit_code = -1;  // when it exited
    int signal = 0;      // when a signal ended it
    std::string out;
    std::string err;
};

// `env` entries are added to (or, with an empty value "\0unset", removed from)
// the current environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          int timeout_seconds = 60);

// A program running as a child process while the test goes on, its output
// written to `output` (standard output, then standard error); killed and
// reaped with the object when it is still running.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False once it has ended (it is then reaped).
    bool running();
    // Sends `signal` unless it has ended, and waits for the end.
    ProcessResult stop(int signal);

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    ProcessResult result_;
    std::filesystem::path output_;
};

}  // namespace mirelda::test
