// Removable drives the user can import from: the mounted USB keys and memory
// cards (platform/removable_drives.h), each named by its mount point's last
// name (on Linux a volume has no drive letter; udisks names the mount point
// by the volume's label) and reached at its mount point.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/state.h"
#include "platform/removable_drives.h"
#include "platform/utf8.h"

namespace mirelda {

using namespace platform;

// Takes no window and no argument; the settings are copied only to leave the
// library's own disk out.
void list_removable_command(Invocation& inv) {
    const std::string library = app_state(inv.app).settings.copy().libraryPath;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RemovableMount& mount : list_removable_mounts(library)) {
        nlohmann::ordered_json volume;
        volume["label"] = fmt::format("Clé ou carte ({}:)", to_valid_utf8(mount.name));
        volume["path"] = to_valid_utf8(mount.mount_point);
        list.push_back(std::move(volume));
    }
    reply_value(inv, list);
}

}  // namespace mirelda
