// A small file system of a test's own (a tmpfs of a few MiB), for the
// behaviour of the program on a disk that fills or goes away, and a bind
// mount of a folder elsewhere.  Mounting needs root's rights, which the tests
// have in CI; where the system refuses it nothing is mounted and the test
// skips with the reason.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace mirelda::test {

class SmallDisk {
  public:
    // Mounts a tmpfs of `bytes` on a fresh folder, or on the folder `at`.
    explicit SmallDisk(std::size_t bytes, std::filesystem::path at = {});
    // Unmounts it (lazily: a file still open does not keep it mounted).
    ~SmallDisk();
    // Unmounts it now, as a drive pulled out: the folder it was mounted on
    // stays, empty, on the disk beneath.
    void unmount();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted.
    const std::string& refusal() const { return refusal_; }
    const std::filesystem::path& path() const { return path_; }

    // Takes every byte left with the file "remplissage", so that no further
    // write finds room; make_room() deletes it again.
    void fill();
    void make_room();

  private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string refusal_;
};

// The folder `from` mounted on the folder `at` (mount --bind): the same
// files seen at two places, on one device but through another mount.
class BindMount {
  public:
    BindMount(const std::filesystem::path& from, const std::filesystem::path& at);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string refusal_;
};

}  // namespace mirelda::test
