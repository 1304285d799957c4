// Secrets for the browser mode: random bytes from the kernel, as hexadecimal text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace mirelda::platform {

// `bytes` random bytes written as 2 × `bytes` lower-case hexadecimal digits;
// the kernel's error when its generator cannot be read.
Result<std::string> random_hex(std::size_t bytes);

// Compares two secrets in a time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b);

}  // namespace mirelda::platform
