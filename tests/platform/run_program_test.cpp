/*
 * Runs small shell scripts through run_program and compares the ProgramEnd it returns with what
 * each script was written to do. Every test gets its folder from the fixture, and the scripts live
 * there. What an exit status cannot tell, such as arguments, descriptors or process ids, a script
 * writes to a file that the test reads once run_program has returned. Process clean-up is checked
 * from outside, with waitpid, kill and /proc.
 */
#include "platform/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using platform::ProgramEnd;
using platform::run_program;
using namespace std::chrono_literals;

// A stand-in program: a shell script written by the test.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path file = dir / name;
    test::write_file(file, "#!/bin/sh\n" + body);
    // Without an execute bit the kernel refuses to start the script, even for its owner.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return file;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Neither running nor waiting to be reaped by us: gone, or a zombie left to
// its new parent.
bool process_running(pid_t pid) {
    std::error_code ec;
    const fs::path file = fs::path("/proc") / std::to_string(pid) / "stat";
    if (!fs::exists(file, ec)) return false;
    const std::string stat = test::read_file(file);
    // The state letter comes two places after the parenthesis that closes the command name. The
    // name may itself hold a ')', hence the search from the end: in "42 (a) b) Z 1" it finds the
    // second one, and the letter is Z.
    const std::size_t close = stat.rfind(')');
    // Text that is empty or cut short counts as running, so a polling caller looks again instead
    // of taking it for an end.
    return stat.empty() || close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

class RunProgram : public testing::Test {
  protected:
    void SetUp() override { dir_ = test::fresh_dir("run"); }
    fs::path dir_;
};

TEST_F(RunProgram, HowTheProgramEnded) {
    struct Case {
        const char* name;
        std::string body;
        ProgramEnd::How how;
        int code;
    };
    // $$ is the script's own shell, so the third script itself dies by the signal. Such an end has
    // no exit code and is told as -1.
    const std::vector<Case> cases = {
        {"success", "exit 0\n", ProgramEnd::How::Exited, 0},
        {"failure", "exit 3\n", ProgramEnd::How::Exited, 3},
        {"signal", "kill -KILL $$\n", ProgramEnd::How::Signalled, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnd end = run_program(script(dir_, c.name, c.body), {}, 60s);
        EXPECT_EQ(end.how, c.how);
        EXPECT_EQ(end.exit_code, c.code);
        EXPECT_EQ(end.succeeded(), c.how == ProgramEnd::How::Exited && c.code == 0);
        EXPECT_GT(end.pid, 0);
        EXPECT_EQ(waitpid(static_cast<pid_t>(end.pid), nullptr, WNOHANG), -1);  // reaped already
    }
}

TEST_F(RunProgram, WhatCannotBeStarted) {
    test::write_file(dir_ / "plain", "#!/bin/sh\nexit 0\n");  // not executable
    fs::create_directories(dir_ / "folder");
    // Three different refusals: no such file, a file without an execute bit, and a folder, whose
    // execute bits allow entering it and not running it.
    for (const fs::path& program : {dir_ / "missing", dir_ / "plain", dir_ / "folder"}) {
        SCOPED_TRACE(program.filename().string());
        const ProgramEnd end = run_program(program, {}, 60s);
        EXPECT_EQ(end.how, ProgramEnd::How::NotStarted);
        EXPECT_EQ(end.pid, -1);
        EXPECT_FALSE(end.succeeded());
    }
}

// No shell reads the arguments: each arrives whole, as written.
TEST_F(RunProgram, ArgumentsArriveAsTheyAre) {
    const fs::path out = dir_ / "args.txt";
    // The quoted "$@" keeps every argument whole, and the brackets make the empty one visible as a
    // line reading [].
    const fs::path program =
        script(dir_, "echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$OUT\"\n");
    // The output path travels in the environment, so that the argument list holds nothing but the
    // strings under test.
    setenv("OUT", out.c_str(), 1);
    const std::vector<std::string> args = {"-y",       "a b", "$(touch " + (dir_ / "hit").string() + ")",
                                           "; exit 7", "",    "'quoted'",
                                           "*",        "-",   "file:-x.mp4"};
    const ProgramEnd end = run_program(program, args, 60s);
    unsetenv("OUT");
    EXPECT_TRUE(end.succeeded());
    std::string expected;
    for (const std::string& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(test::read_file(out), expected);
    // This file would exist if a shell had expanded the $(touch ...) argument.
    EXPECT_FALSE(fs::exists(dir_ / "hit"));
    EXPECT_FALSE(fs::exists(dir_ / "*"));
}

// The standard streams are /dev/null and none of our descriptors is passed on.
TEST_F(RunProgram, TheProgramGetsNothingOfOurs) {
    const int ours = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);  // inheritable
    ASSERT_GE(ours, 0);
    // A fixed number lets the script look the descriptor up by name. A copy made by dup2 does not
    // have close-on-exec set, so exec alone would not close it.
    ASSERT_EQ(dup2(ours, 57), 57);
    // The links are read through $$, the script's shell, because readlink's own output inside
    // $(...) is a pipe. With no leak l stays empty, and the text ends right after the third
    // newline.
    const fs::path program =
        script(dir_, "fds",
               "r0=$(readlink /proc/$$/fd/0); r1=$(readlink /proc/$$/fd/1)\n"
               "r2=$(readlink /proc/$$/fd/2); l=''\n"
               "[ -e /proc/$$/fd/57 ] && l=leaked\n"
               "printf '%s\\n%s\\n%s\\n%s' \"$r0\" \"$r1\" \"$r2\" \"$l\" > \"$0.txt\"\n");
    const ProgramEnd end = run_program(program, {}, 60s);
    close(57);
    close(ours);
    EXPECT_TRUE(end.succeeded());
    EXPECT_EQ(test::read_file(dir_ / "fds.txt"), "/dev/null\n/dev/null\n/dev/null\n");
}

// A signal blocked on the calling thread is not blocked in the program.
TEST_F(RunProgram, SignalsBlockedHereAreNotBlockedThere) {
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A child inherits the signal mask and exec keeps it. Were it passed on unchanged, the
    // script's SIGTERM would stay pending and the script would reach exit 0.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    const ProgramEnd end = run_program(script(dir_, "term", "kill -TERM $$\nexit 0\n"), {}, 60s);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(end.how, ProgramEnd::How::Signalled);
}

// A program that outlives its limit is killed with what it started, and
// reaped: no child of ours is left.
TEST_F(RunProgram, TheTimeLimitEndsTheProgramAndItsChildren) {
    // Both ids are written before the wait, which keeps the shell alive past its limit. The sleep
    // of 30 s is longer than the 10 s allowed below, so a run that waited for it would fail.
    const fs::path program = script(dir_, "hang",
                                    "echo $$ > \"$0.pid\"\n"
                                    "sleep 30 &\n"
                                    "echo $! > \"$0.child\"\n"
                                    "wait\n");
    const auto start = std::chrono::steady_clock::now();
    const ProgramEnd end = run_program(program, {}, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(end.how, ProgramEnd::How::TimedOut);
    EXPECT_FALSE(end.succeeded());
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);

    const pid_t pid = std::stoi(trimmed(test::read_file(dir_ / "hang.pid")));
    EXPECT_EQ(end.pid, pid);
    // ECHILD means we have no such child left to wait for. Signal 0 sends nothing and only asks
    // whether the process exists; a zombie would still answer it, so ESRCH shows a reaped one.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // The sleep is the script's child and not ours, so waitpid cannot report on it. /proc is
    // polled instead, up to 200 times 10 ms, about two seconds.
    const pid_t child = std::stoi(trimmed(test::read_file(dir_ / "hang.child")));
    // The kill reaches the child at once; its new parent reaps it soon after.
    for (int i = 0; i < 200 && process_running(child); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_running(child));
}

// The limit is ten minutes and the bound one minute, so sleeping out the limit would show.
TEST_F(RunProgram, AProgramThatEndsInTimeIsNotWaitedForFurther) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramEnd end = run_program(script(dir_, "quick", "exit 0\n"), {}, 600s);
    EXPECT_TRUE(end.succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

}  // namespace
}  // namespace mirelda
