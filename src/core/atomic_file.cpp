#include "core/atomic_file.h"

#include "platform/durable_file.h"

namespace mirelda {

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (int err = platform::write_file_durably(path, bytes); err != 0) return AppError::io_errno(err);
    return ok();
}

}  // namespace mirelda
