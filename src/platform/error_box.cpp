#include "platform/error_box.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/write_all.h"

extern char** environ;

namespace mirelda::platform {

namespace {

enum : int { kUnknown = 0, kDisplay = 1, kNoDisplay = 2 };
std::atomic<int> g_display{kUnknown};

void write_text(int fd, const char* s) {
    (void)write_all(fd, s, std::strlen(s));  // nothing more can be done with a failure here
}

}  // namespace

void prepare_error_box() {
    g_display.store(has_display() ? kDisplay : kNoDisplay);
}

void show_error_box_blocking(const char* caption, const char* text) {
    if (g_display.load() == kUnknown) prepare_error_box();
    if (g_display.load() == kNoDisplay) {
        write_text(2, caption);
        write_text(2, "\n");
        write_text(2, text);
        write_text(2, "\n");
        return;
    }
    // The raw system call skips glibc's fork handlers, which take the malloc
    // locks: a crash inside malloc would otherwise hang here for good.
    pid_t pid = static_cast<pid_t>(syscall(SYS_fork));
    if (pid == 0) {
        // The box closes when the program ends, as a box of the program itself would.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char arg0[] = "mirelda";
        char flag[] = "--error-box";
        char* argv[] = {arg0, flag, const_cast<char*>(caption), const_cast<char*>(text), nullptr};
        execve("/proc/self/exe", argv, environ);
        _exit(127);
    }
    if (pid < 0) {
        write_text(2, text);
        write_text(2, "\n");
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace mirelda::platform
