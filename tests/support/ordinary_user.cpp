/*
 * Runs the current googletest case again in a child of the same program under another user, and
 * judges it by the child's exit code and log.
 */
#include "support/ordinary_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/process.h"

namespace mirelda::test {

bool ran_as_ordinary_user() {
    // The child ends up here too: no longer root, it gets false and runs the body itself, so the
    // chain stops there.
    if (::geteuid() != 0) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || test == nullptr) {
        ADD_FAILURE() << "the test program or the test under way is unknown";
        return true;
    }
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // The child's own test_main makes its world below TMPDIR: the one of this
    // process is root's alone.
    const ProcessResult run = run_process({program.string(), "--gtest_filter=" + name}, {{"TMPDIR", "/tmp"}},
                                          120, ChildIdentity{kOrdinaryUser, kOrdinaryUser});
    if (run.out.find("[ RUN      ] " + name) == std::string::npos) {
        // GTEST_SKIP returns without a value, which needs a void function around it; this one
        // returns bool.
        [&] {
            GTEST_SKIP() << "the test could not run as an ordinary user (exit code " << run.exit_code
                         << "): " << run.err << run.out;
        }();
        return true;
    }
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // Exit code 0 is not enough, as a skipped case gives it too.
    EXPECT_NE(run.out.find("[       OK ] " + name), std::string::npos) << run.out << run.err;
    return true;
}

}  // namespace mirelda::test
