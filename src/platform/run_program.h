// Runs an outside program directly, never through a shell: each argument
// reaches the program exactly as given, whatever characters it holds.  The
// program's standard streams are /dev/null, it gets no descriptor of ours,
// and it runs in a process group of its own, so that a program that does not
// end within its time limit is killed together with the children it started.
// Every run is waited for (reaped) before the call returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelda::platform {

struct ProgramEnd {
    enum class How {
        Exited,      // ended by itself; `exit_code` holds its code
        Signalled,   // ended by a signal it did not catch
        TimedOut,    // still running when the limit passed: killed
        NotStarted,  // could not be started (missing, not executable...)
    };
    How how = How::NotStarted;
    int exit_code = -1;
    std::int64_t pid = -1;  // the process that ran, already reaped (-1 when none started)

    bool succeeded() const { return how == How::Exited && exit_code == 0; }
};

// Runs `program` (a path, not searched for) with `args` after its own name and
// waits until it ends or `limit` has passed; on time-out its process group is
// killed and the program reaped before this returns.
ProgramEnd run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit);

}  // namespace mirelda::platform
