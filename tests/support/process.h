// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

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

}  // namespace mirelda::test
