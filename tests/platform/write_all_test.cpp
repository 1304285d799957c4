// The one "write the whole buffer" loop and the writers built on it, with the
// system's write(2) replaced for files below one folder: short, interrupted,
// failed and zero-byte writes on demand.
#include "platform/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "core/files/copy.h"
#include "platform/durable_file.h"
#include "platform/signal_safe_file.h"
#include "support/test_env.h"

namespace {

enum class Mode { Pass, Short, InterruptFirst, Zero, Fail };

// What the replaced write does for descriptors of files below `folder`; every
// other write goes to the system unchanged.
struct WritePlan {
    std::string folder;
    Mode mode = Mode::Pass;
    int calls = 0;
};
WritePlan g_plan;

// A writer that retried a zero-byte write for ever is let out after this
// many, with ENOSPC, so that the test fails instead of hanging.
constexpr int kZeroWritesBeforeRelease = 100;

bool is_planned(int fd) {
    if (g_plan.folder.empty()) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    return std::string(target, static_cast<std::size_t>(n)).rfind(g_plan.folder, 0) == 0;
}

ssize_t system_write(int fd, const void* buf, std::size_t n) {
    return static_cast<ssize_t>(::syscall(SYS_write, fd, buf, n));
}

}  // namespace

// Takes the place of the C library's write for the whole test program.
extern "C" ssize_t write(int fd, const void* buf, std::size_t n) {
    if (!is_planned(fd)) return system_write(fd, buf, n);
    const int call = ++g_plan.calls;
    switch (g_plan.mode) {
        case Mode::Pass:
            return system_write(fd, buf, n);
        case Mode::Short:
            return system_write(fd, buf, (n + 1) / 2);  // half of what is asked, at least one byte
        case Mode::InterruptFirst:
            if (call == 1) {
                errno = EINTR;
                return -1;
            }
            return system_write(fd, buf, n);
        case Mode::Zero:
            if (call > kZeroWritesBeforeRelease) {
                errno = ENOSPC;
                return -1;
            }
            return 0;
        case Mode::Fail:
            errno = ENOSPC;
            return -1;
    }
    return -1;
}

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class PlannedWrites : public ::testing::Test {
  protected:
    void SetUp() override { dir = fs::canonical(test::fresh_dir("writes")); }
    void TearDown() override { g_plan = WritePlan{}; }
    void plan(Mode mode) { g_plan = WritePlan{dir.string() + "/", mode, 0}; }
    // Every entry of the folder by name, sorted.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

TEST_F(PlannedWrites, WriteAllWritesEverythingOrSaysWhy) {
    const std::string text = "0123456789abcdef";
    struct Case {
        const char* what;
        Mode mode;
        int result;
        int calls;
        std::string written;
    };
    const Case cases[] = {
        {"one write", Mode::Pass, 0, 1, text},
        {"short writes are continued", Mode::Short, 0, 5, text},
        {"an interrupted write is repeated", Mode::InterruptFirst, 0, 2, text},
        {"a write that takes nothing ends at once", Mode::Zero, platform::kWroteNothing, 1, ""},
        {"an error is the write's errno", Mode::Fail, ENOSPC, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "f.txt";
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        plan(c.mode);
        EXPECT_EQ(platform::write_all(fd, text.data(), text.size()), c.result);
        EXPECT_EQ(g_plan.calls, c.calls);
        g_plan = WritePlan{};
        ::close(fd);
        EXPECT_EQ(test::read_file(file), c.written);
    }
    // Nothing to write asks the system for nothing.
    plan(Mode::Zero);
    EXPECT_EQ(platform::write_all(1, "", 0), 0);
    EXPECT_EQ(g_plan.calls, 0);
}

// Each writer of the program, given writes that take nothing: it stops after
// the first (no endless retry) and reports a failure where it has a result.
TEST_F(PlannedWrites, EveryWriterStopsAtAWriteThatTakesNothing) {
    test::write_file(dir / "source.bin", test::pattern_bytes(1000, 4));
    test::write_file(dir / "settings.json", "ancien");
    const auto before = names();

    plan(Mode::Zero);
    EXPECT_EQ(test::error_number(platform::write_file_durably(dir / "settings.json", "nouveau")), EIO);
    EXPECT_EQ(g_plan.calls, 1);
    EXPECT_EQ(names(), before);  // no temporary file left
    EXPECT_EQ(test::read_file(dir / "settings.json"), "ancien");

    plan(Mode::Zero);
    auto copied = copy_file_via_part(dir / "source.bin", dir / "copy.bin");
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(error_text(copied.error()), "failed to write whole buffer");
    EXPECT_EQ(g_plan.calls, 1);
    EXPECT_EQ(names(), before);  // no part file, no copy

    plan(Mode::Zero);
    const std::string log = (dir / "journal.log").string();
    const char* parts[] = {"une ", "ligne\n"};
    platform::signal_safe_append(log.c_str(), parts, 2);
    EXPECT_EQ(g_plan.calls, 1);  // the second part is not tried after the first failed
}

TEST_F(PlannedWrites, WritersCompleteThroughShortWrites) {
    const std::string big = test::pattern_bytes(2 * kCopyBlockSize + 7, 5);
    test::write_file(dir / "source.bin", big);
    plan(Mode::Short);
    EXPECT_EQ(test::error_number(platform::write_file_durably(dir / "settings.json", "{\"thumbPx\": 180}")),
              0);
    auto copied = copy_file_via_part(dir / "source.bin", dir / "copy.bin");
    ASSERT_TRUE(copied.ok()) << error_text(copied.error());
    const std::string log = (dir / "journal.log").string();
    const char* parts[] = {"une ", "ligne\n"};
    platform::signal_safe_append(log.c_str(), parts, 2);
    g_plan = WritePlan{};
    EXPECT_EQ(test::read_file(dir / "settings.json"), "{\"thumbPx\": 180}");
    EXPECT_EQ(test::read_file(dir / "copy.bin"), big);
    EXPECT_EQ(test::read_file(dir / "journal.log"), "une ligne\n");
}

}  // namespace
}  // namespace mirelda
