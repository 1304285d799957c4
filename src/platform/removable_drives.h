// The removable drives a user can import from: the mounted volumes of USB
// keys and memory cards, told apart from the other mounts by the mount table
// (/proc/self/mountinfo) and the block devices' attributes in sysfs
// (/sys/class/block).  A volume is listed when its disk says it is removable
// (`removable` is 1: USB keys, USB card readers), or when it is an SD card in
// a built-in reader (an mmcblk disk whose `device/type` is "SD": those say 0
// to `removable`; an eMMC, which is built in, says "MMC").  Never listed:
// mounts that are no block device (network shares, FUSE), optical drives,
// devices whose attributes say neither, the disk holding "/" and the disk
// holding the library.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelda::platform {

struct RemovableMount {
    std::string mount_point;  // the volume's root, where an import starts
    std::string name;         // the mount point's last name (udisks names it by the volume's label)
    bool operator==(const RemovableMount&) const = default;
};

// One attribute of a block device, by its path below /sys/class/block
// ("sdb/removable", "mmcblk0/device/type"), as its text; none when there is
// no such attribute or it cannot be read.
using BlockAttribute = std::function<std::optional<std::string>(const std::string& relative)>;

// The removable volumes of the mount table `mountinfo`, one per device (its
// first mount of the volume's root), ordered by mount point.  `library_path`
// is the library root made absolute with its links resolved; the disk of the
// mount holding it is left out, as is the disk of "/".
std::vector<RemovableMount> removable_mounts(std::string_view mountinfo, const BlockAttribute& attribute,
                                             std::string_view library_path);

// removable_mounts of this process's mount table and the system's sysfs;
// `library_path` as given in the settings (made absolute and resolved here).
// Nothing when the mount table cannot be read.
std::vector<RemovableMount> list_removable_mounts(const std::string& library_path);

}  // namespace mirelda::platform
