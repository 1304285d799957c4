// The removable volumes chosen from a mount table and the block devices'
// sysfs attributes, on fixture texts of one machine: its system disk, a USB
// key, an SD card in a built-in reader, an eMMC, a loop device, network
// shares, a USB hard disk, an optical drive and a bind mount.
#include "platform/removable_drives.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mirelda::platform {
namespace {

// As /proc/self/mountinfo writes it; the space of "CARTE SD" is escaped.
constexpr const char* kTable =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "24 22 0:5 / /dev rw,nosuid,relatime shared:3 - devtmpfs udev rw,size=8000000k\n"
    "30 22 8:1 / /boot/efi rw,relatime shared:5 - vfat /dev/sda1 rw,fmask=0077\n"
    "40 22 8:17 / /media/anne/KINGSTON rw,nosuid,nodev,relatime shared:100 - vfat /dev/sdb1 rw,uid=1000\n"
    "41 22 179:1 / /media/anne/CARTE\\040SD rw,nosuid,nodev shared:101 - exfat /dev/mmcblk0p1 rw\n"
    "42 22 7:3 / /snap/core22/1122 ro,nodev,relatime shared:60 - squashfs /dev/loop3 ro\n"
    "43 22 0:50 / /mnt/nas rw,relatime shared:70 - nfs4 nas:/export/photos rw,vers=4.2\n"
    "44 22 0:51 / /mnt/partage rw,relatime shared:71 - cifs //nas/photos rw,vers=3.1.1\n"
    "45 22 0:52 / /home/anne/distant rw,nosuid shared:72 - fuse.sshfs anne@serveur:/photos rw\n"
    "46 22 8:33 / /media/anne/Sauvegarde rw,nosuid shared:80 - ext4 /dev/sdc1 rw\n"
    "47 22 8:17 /DCIM /home/anne/dcim rw,relatime shared:100 - vfat /dev/sdb1 rw,uid=1000\n"
    "48 22 11:0 / /media/anne/VACANCES_2019 ro,nosuid shared:90 - iso9660 /dev/sr0 ro\n"
    "49 22 179:33 / /mnt/emmc rw,relatime shared:91 - ext4 /dev/mmcblk1p1 rw\n"
    "not a line of the table\n";

// The attributes of the fixture machine's block devices.
std::map<std::string, std::string> machine() {
    return {
        {"sda/removable", "0\n"},        {"sda1/partition", "1\n"},        {"sda2/partition", "2\n"},
        {"sdb/removable", "1\n"},        {"sdb1/partition", "1\n"},        {"mmcblk0/removable", "0\n"},
        {"mmcblk0/device/type", "SD\n"}, {"mmcblk0p1/partition", "1\n"},   {"loop3/removable", "0\n"},
        {"sdc/removable", "0\n"},        {"sdc1/partition", "1\n"},        {"sr0/removable", "1\n"},
        {"mmcblk1/removable", "0\n"},    {"mmcblk1/device/type", "MMC\n"}, {"mmcblk1p1/partition", "1\n"},
    };
}

BlockAttribute attributes_of(std::map<std::string, std::string> attributes) {
    return [attributes = std::move(attributes)](const std::string& relative) -> std::optional<std::string> {
        auto it = attributes.find(relative);
        if (it == attributes.end()) return std::nullopt;
        return it->second;
    };
}

const RemovableMount kKey{"/media/anne/KINGSTON", "KINGSTON"};
const RemovableMount kCard{"/media/anne/CARTE SD", "CARTE SD"};

TEST(RemovableMounts, TheKeyAndTheCardOfTheMachineAndNothingElse) {
    struct Case {
        const char* what;
        std::string table;
        std::map<std::string, std::string> changes;  // to the machine's attributes
        const char* library;
        std::vector<RemovableMount> listed;
    };
    const Case cases[] = {
        {"a library on the system disk", kTable, {}, "/home/anne/Images/Mirelda", {kCard, kKey}},
        {"a library on the key leaves the key out", kTable, {}, "/media/anne/KINGSTON/Mirelda", {kCard}},
        {"a library on the key's root", kTable, {}, "/media/anne/KINGSTON", {kCard}},
        {"a sibling whose name only begins alike is another place",
         kTable,
         {},
         "/media/anne/KINGSTON2/Mirelda",
         {kCard, kKey}},
        {"a library on the card leaves the card out", kTable, {}, "/media/anne/CARTE SD/Photos", {kKey}},
        {"no library path", kTable, {}, "", {kCard, kKey}},
        {"a system started from a USB key is not listed",
         kTable,
         {{"sda/removable", "1\n"}},
         "/home/anne/Images/Mirelda",
         {kCard, kKey}},
        {"a USB hard disk that says it is removable is listed",
         kTable,
         {{"sdc/removable", "1\n"}},
         "/home/anne/Images/Mirelda",
         {kCard, kKey, {"/media/anne/Sauvegarde", "Sauvegarde"}}},
        {"an SD card whose reader says removable is listed as well",
         kTable,
         {{"mmcblk0/removable", "1\n"}, {"mmcblk0/device/type", "SDIO\n"}},
         "/srv/Mirelda",
         {kCard, kKey}},
        {"an mmcblk disk whose type cannot be read is not listed",
         kTable,
         {{"mmcblk0/device/type", ""}},
         "/srv",
         {kKey}},
        {"a key without a partition table, mounted twice: its first mount",
         "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
         "50 22 8:48 / /run/media/anne/PHOTOS rw - vfat /dev/sdd rw\n"
         "51 22 8:48 / /mnt/cle rw - vfat /dev/sdd rw\n",
         {{"sdd/removable", "1"}},
         "/home/anne/Mirelda",
         {{"/run/media/anne/PHOTOS", "PHOTOS"}}},
        {"a partition of an NVMe disk's kind of name",
         "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
         "23 22 259:3 / /media/x/CLE rw - vfat /dev/nvme0n1p3 rw\n",
         {{"nvme0n1/removable", "1"}, {"nvme0n1p2/partition", "2"}, {"nvme0n1p3/partition", "3"}},
         "/home/x",
         {}},
        {"no mount table", "", {}, "/home/anne", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> attributes = machine();
        for (const auto& [key, value] : c.changes) {
            if (value.empty()) {
                attributes.erase(key);
            } else {
                attributes[key] = value;
            }
        }
        EXPECT_EQ(removable_mounts(c.table, attributes_of(attributes), c.library), c.listed);
    }
}

// Neither a network share, a FUSE mount, an image file's loop device, an
// optical disc, an eMMC, a USB hard disk, nor the key's folder mounted
// elsewhere is a volume to import from, whatever order the table has.
TEST(RemovableMounts, OnlyVolumeRootsOfRemovableDisksCount) {
    std::string table = kTable;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        std::size_t end = table.find('\n', start);
        lines.push_back(table.substr(start, end - start + 1));
        start = end + 1;
    }
    std::string reversed;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it;
    // The bind mount of the key's DCIM folder now comes before the key's root.
    EXPECT_EQ(removable_mounts(reversed, attributes_of(machine()), "/home/anne"),
              (std::vector<RemovableMount>{kCard, kKey}));
}

}  // namespace
}  // namespace mirelda::platform
