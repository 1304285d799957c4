#include "core/atomic_file.h"

#include "platform/durable_file.h"

namespace mirelda {

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    return platform::write_file_durably(path, bytes);
}

}  // namespace mirelda
