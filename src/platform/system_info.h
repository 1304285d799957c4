// What the running system says about itself: the os-release file and the
// kernel's uname, read as they are (the caller makes a label of them).
#pragma once

#include <optional>
#include <string>

namespace mirelda::platform {

struct KernelInfo {
    std::string name;     // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64"
};

// The text of /etc/os-release, else of /usr/lib/os-release; none when
// neither can be read.  Its bytes as they are (not checked for UTF-8).
std::optional<std::string> read_os_release();

// The kernel's name, release and machine; none when uname fails.
std::optional<KernelInfo> kernel_info();

}  // namespace mirelda::platform
