#include "platform/removable_drives.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/utf8.h"

namespace mirelda::platform {

namespace {

namespace fs = std::filesystem;

// The fields of one mount-table line that the choice needs.
struct MountLine {
    std::string root;         // the folder of the volume mounted there ("/" for its root)
    std::string mount_point;  // where it is mounted
    std::string source;       // "/dev/sdb1", "server:/export", "//nas/photos", ...
};

std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        std::string_view field = line.substr(0, space);
        if (!field.empty()) fields.push_back(field);
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return fields;
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

// The table writes a space, a tab, a line break and a backslash in a path as
// a backslash and three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue": the
// optional fields end at the lone "-", which the file system type and the source follow.
std::optional<MountLine> parse_line(std::string_view line) {
    std::vector<std::string_view> f = split_spaces(line);
    if (f.size() < 6) return std::nullopt;
    auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
    if (dash == f.end() || f.end() - dash < 3) return std::nullopt;
    return MountLine{unescape(f[3]), unescape(f[4]), unescape(*(dash + 2))};
}

std::vector<MountLine> parse_table(std::string_view text) {
    std::vector<MountLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (auto parsed = parse_line(text.substr(0, end))) lines.push_back(std::move(*parsed));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The block device's name in /sys/class/block, for a mount whose source is
// one ("/dev/sdb1" gives "sdb1"); none for every other source.
std::optional<std::string> device_name(const std::string& source) {
    if (!source.starts_with("/dev/")) return std::nullopt;
    std::string name = source.substr(source.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The disk a device belongs to: itself, or for a partition the name the
// kernel derived the partition's from ("sdb1" of "sdb"; "mmcblk0p1" of
// "mmcblk0" and "nvme0n1p2" of "nvme0n1", whose disk names end with a digit).
std::string disk_of(const std::string& device, const BlockAttribute& attribute) {
    if (!attribute(device + "/partition")) return device;
    std::string disk = device;
    while (!disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back()))) disk.pop_back();
    if (disk.size() >= 2 && disk.back() == 'p' &&
        std::isdigit(static_cast<unsigned char>(disk[disk.size() - 2])))
        disk.pop_back();
    return disk.empty() ? device : disk;
}

bool attribute_is(const BlockAttribute& attribute, const std::string& relative, std::string_view value) {
    std::optional<std::string> text = attribute(relative);
    return text && trim_unicode_space(*text) == value;
}

bool is_removable_disk(const std::string& disk, const BlockAttribute& attribute) {
    // Optical drives say they are removable; they are drives of another kind.
    if (disk.starts_with("sr")) return false;
    if (attribute_is(attribute, disk + "/removable", "1")) return true;
    return disk.starts_with("mmcblk") && attribute_is(attribute, disk + "/device/type", "SD");
}

// `path` is `mount_point` or lies below it, compared by whole names.
bool holds(std::string_view mount_point, std::string_view path) {
    if (mount_point == "/") return path.starts_with('/');
    return path == mount_point || (path.size() > mount_point.size() && path.starts_with(mount_point) &&
                                   path[mount_point.size()] == '/');
}

// The disk of the mount that holds `path` (the longest mount point; of two
// mounts at one place the later, which hides the earlier); none when that
// mount is no block device.
std::optional<std::string> disk_holding(const std::vector<MountLine>& table, std::string_view path,
                                        const BlockAttribute& attribute) {
    const MountLine* best = nullptr;
    for (const MountLine& line : table) {
        if (holds(line.mount_point, path) &&
            (best == nullptr || line.mount_point.size() >= best->mount_point.size()))
            best = &line;
    }
    if (best == nullptr) return std::nullopt;
    std::optional<std::string> device = device_name(best->source);
    if (!device) return std::nullopt;
    return disk_of(*device, attribute);
}

std::string last_name(const std::string& mount_point) {
    const std::size_t slash = mount_point.find_last_not_of('/');
    if (slash == std::string::npos) return "";
    const std::string trimmed = mount_point.substr(0, slash + 1);
    return trimmed.substr(trimmed.rfind('/') + 1);
}

std::optional<std::string> read_text_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

std::vector<RemovableMount> removable_mounts(std::string_view mountinfo, const BlockAttribute& attribute,
                                             std::string_view library_path) {
    const std::vector<MountLine> table = parse_table(mountinfo);
    std::set<std::string> excluded;
    for (std::string_view held : {std::string_view("/"), library_path}) {
        if (held.empty()) continue;
        if (auto disk = disk_holding(table, held, attribute)) excluded.insert(*disk);
    }

    std::vector<RemovableMount> found;
    std::set<std::string> seen;
    for (const MountLine& line : table) {
        // A folder of a volume mounted elsewhere again is not the volume.
        if (line.root != "/") continue;
        std::optional<std::string> device = device_name(line.source);
        if (!device || seen.count(*device) != 0) continue;
        const std::string disk = disk_of(*device, attribute);
        if (excluded.count(disk) != 0 || !is_removable_disk(disk, attribute)) continue;
        seen.insert(*device);
        std::string name = last_name(line.mount_point);
        found.push_back({line.mount_point, name.empty() ? *device : name});
    }
    std::stable_sort(found.begin(), found.end(), [](const RemovableMount& a, const RemovableMount& b) {
        return a.mount_point < b.mount_point;
    });
    return found;
}

std::vector<RemovableMount> list_removable_mounts(const std::string& library_path) {
    std::optional<std::string> table = read_text_file("/proc/self/mountinfo");
    if (!table) return {};
    std::string library;
    if (!library_path.empty()) {
        std::error_code ec;
        fs::path absolute = fs::absolute(library_path, ec);
        if (!ec) absolute = fs::weakly_canonical(absolute, ec);
        if (!ec) library = absolute.string();
    }
    const BlockAttribute sysfs = [](const std::string& relative) {
        return read_text_file(fs::path("/sys/class/block") / relative);
    };
    return removable_mounts(*table, sysfs, library);
}

}  // namespace mirelda::platform
