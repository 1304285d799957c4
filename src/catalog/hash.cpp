#include "catalog/hash.h"

#include <memory>

#include "platform/raw_file.h"

namespace mirelda {

namespace {
constexpr std::size_t kReadBlock = 262'144;
}  // namespace

ContentHasher::ContentHasher() {
    blake3_hasher_init(&state_);
}

void ContentHasher::update(const void* data, std::size_t size) {
    blake3_hasher_update(&state_, data, size);
}

std::string ContentHasher::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    unsigned char digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&state_, digest, sizeof digest);
    std::string text(2 * sizeof digest, '0');
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return text;
}

Result<std::string> hash_file_content(const std::filesystem::path& file) {
    platform::RawFile in;
    if (int err = in.open_read_only(file); err != 0) return AppError::io_errno(err);
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadBlock);
    ContentHasher hasher;
    for (;;) {
        std::ptrdiff_t n = in.read_some(buffer.get(), kReadBlock);
        if (n < 0) return AppError::io_errno(static_cast<int>(-n));
        if (n == 0) break;
        hasher.update(buffer.get(), static_cast<std::size_t>(n));
    }
    return hasher.hex();
}

}  // namespace mirelda
