/*
 * Checks that three ways of opening a file for reading, as a descriptor, as a C stream and through
 * RawFile, accept and refuse the same entries with the same error numbers. One folder is filled
 * with a regular file, a folder, links, a pipe and, where permitted, a device node, and each entry
 * goes through all three. A second test covers a link higher up in the path.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/raw_file.h"
#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    int error;  // 0: opened
};

// What each kind of entry gives; the open never waits, a pipe no one writes included.
TEST(ReadOnlyFile, OnlyARegularFileReachedWithoutALinkOpens) {
    const fs::path dir = test::fresh_dir("read-only");
    test::write_file(dir / "photo.jpg", "contenu");
    fs::create_directory(dir / "dossier");
    fs::create_symlink(dir / "photo.jpg", dir / "lien.jpg");
    fs::create_symlink(dir / "dossier", dir / "lien-dossier");
    fs::create_symlink(dir / "absent", dir / "lien-mort");
    // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
    // the test here.
    ASSERT_EQ(::mkfifo((dir / "tube").c_str(), 0600), 0);
    std::vector<Case> cases = {
        {"photo.jpg", 0},     {"dossier", EISDIR}, {"lien.jpg", ELOOP},       {"lien-dossier", ELOOP},
        {"lien-mort", ELOOP}, {"absent", ENOENT},  {"tube", kNotRegularFile},
    };
    // Making a device node usually needs privileges, so a refusal drops this case with a note
    // instead of failing.
    if (::mknod((dir / "appareil").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        cases.push_back({"appareil", kNotRegularFile});
    } else {
        std::cout << "no device node (" << std::strerror(errno) << "): case left out\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<OwnedFd> opened = open_read_only(dir / c.name);
        EXPECT_EQ(test::error_number(opened), c.error);
        if (c.error != 0) {
            EXPECT_FALSE(opened.ok());
        } else {
            ASSERT_TRUE(opened.ok());
            const int fd = opened->get();
            ASSERT_GE(fd, 0);
            // The descriptor handed back must be in blocking mode, and must close on exec so that
            // started programs do not inherit it.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char bytes[16] = {};
            // The seven bytes of "contenu" leave the rest of the zeroed array as the terminator
            // the next check needs.
            EXPECT_EQ(::read(fd, bytes, sizeof bytes), 7);
            EXPECT_STREQ(bytes, "contenu");
        }

        // Cleared first so that an older value cannot pass for this call's error, then saved
        // before the checks can overwrite it.
        errno = 0;
        ReadOnlyStream stream(fopen_read_only(dir / c.name));
        const int stream_error = errno;
        EXPECT_EQ(stream != nullptr, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(stream_error, c.error);
        }

        RawFile raw;
        EXPECT_EQ(test::error_number(raw.open_read_only(dir / c.name)), c.error);
        EXPECT_EQ(raw.is_open(), c.error == 0);
    }
}

// A link among the folders above the file is not the file's own: only the
// last component is refused (a library may lie behind a link).
TEST(ReadOnlyFile, ALinkAboveTheFileIsFollowed) {
    const fs::path dir = test::fresh_dir("read-only-above");
    test::write_file(dir / "vrai" / "photo.jpg", "contenu");
    fs::create_directory_symlink(dir / "vrai", dir / "lien");
    RawFile raw;
    // Here the link is a middle component; as the last one, like lien.jpg above, it gives ELOOP.
    EXPECT_EQ(test::error_number(raw.open_read_only(dir / "lien" / "photo.jpg")), 0);
}

}  // namespace
}  // namespace mirelda::platform
