/*
 * Ignores its arguments and reports that no thumbnail was written.
 */
#include "platform/shell_thumbnail.h"

namespace mirelda::platform {

bool write_shell_thumbnail(const std::filesystem::path&, const std::filesystem::path&, std::uint32_t) {
    return false;
}

}  // namespace mirelda::platform
