// A chain of folders below a base folder whose last one lies past the
// longest path the system opens (PATH_MAX): a folder that no walk by path can
// list, whatever the process's rights (the tests run as root).  Made and
// removed through descriptors, each folder relative to its parent, since no
// path reaches the last one.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirelda::test {

class TooDeepFolder {
  public:
    // The chain starts in `base` (which must exist); a file `file_name`
    // holding `bytes` is put in the last folder when a name is given.
    TooDeepFolder(const std::filesystem::path& base, const std::string& file_name = {},
                  const std::string& bytes = {}) {
        int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << base;
        if (fd < 0) return;
        fds_.push_back(fd);
        std::filesystem::path path = base;
        while (path.native().size() < PATH_MAX) {
            const std::string name = "niveau-" + std::to_string(names_.size()) + "-" + std::string(200, 'x');
            if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
            names_.push_back(name);
            fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            EXPECT_GE(fd, 0);
            if (fd < 0) return;
            fds_.push_back(fd);
            path /= name;
        }
        deepest_ = path;
        EXPECT_GE(deepest_.native().size(), static_cast<std::size_t>(PATH_MAX));
        if (!file_name.empty()) {
            file_ = file_name;
            int out = ::openat(fd, file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            EXPECT_GE(out, 0);
            if (out >= 0) {
                EXPECT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
                ::close(out);
            }
        }
    }

    ~TooDeepFolder() {
        if (!file_.empty() && !fds_.empty()) ::unlinkat(fds_.back(), file_.c_str(), 0);
        for (std::size_t i = names_.size(); i > 0; --i) {
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
        }
        if (!fds_.empty()) ::close(fds_[0]);
    }

    TooDeepFolder(const TooDeepFolder&) = delete;
    TooDeepFolder& operator=(const TooDeepFolder&) = delete;

    // The folder that cannot be listed, as a path (too long to open).
    const std::filesystem::path& deepest() const { return deepest_; }
    // The first folder of the chain, directly in the base folder.
    std::string first_name() const { return names_.empty() ? std::string() : names_.front(); }

  private:
    std::vector<int> fds_;  // the base, then each folder of the chain
    std::vector<std::string> names_;
    std::string file_;
    std::filesystem::path deepest_;
};

}  // namespace mirelda::test
