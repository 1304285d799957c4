// Which file a path names and through which mount, as the system tells them
// apart.  A run that writes into a folder chosen once at its start keeps to
// that folder with it (a drive unplugged leaves an empty folder of the same
// name on the disk beneath), and a walk keeps to one file system (a mount
// point or a bind mount below a folder is another one).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/result.h"

namespace mirelda::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    // The mount the file is reached through; 0 where the system does not
    // tell mounts apart (then only the device does).
    std::uint64_t mount = 0;
    std::uint64_t inode = 0;

    bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    // On the same file system and reached through the same mount: a folder of
    // the same disk bind-mounted elsewhere is another mount.
    bool same_mount(const FileIdentity& other) const {
        return device == other.device && mount == other.mount;
    }
};

// The identity of what `path` names, its last link followed or not; the
// system's error when it cannot be read.  Never triggers an automount.
Result<FileIdentity> file_identity(const std::filesystem::path& path, bool follow_links);

}  // namespace mirelda::platform
