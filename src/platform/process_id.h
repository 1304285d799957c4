// The running process's id, for names that must differ between processes.
#pragma once

#include <cstdint>

namespace mirelda::platform {

std::uint32_t current_process_id();

}  // namespace mirelda::platform
