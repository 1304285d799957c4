#include "core/atomic_file.h"

#include "core/kill_point.h"
#include "platform/durable_file.h"

namespace mirelda {

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    // The file replaced keeps its permissions.
    platform::PendingFile file = TRY(platform::write_pending_file(path, bytes, true));
    kill_point("write:temp");
    return file.place(path);
}

}  // namespace mirelda
