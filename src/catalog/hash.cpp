/*
 * Computes BLAKE3 digests as hexadecimal text, either from blocks a caller supplies or by reading
 * a whole file through one fixed buffer, so memory use does not grow with the file.
 */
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
        // High half first: the byte 0xA3 becomes "a3".
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return text;
}

Result<std::string> hash_file_content(const std::filesystem::path& file) {
    platform::RawFile in;
    TRY(in.open_read_only(file));
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadBlock);
    ContentHasher hasher;
    for (;;) {
        // A read may fill only part of the buffer, so just `n` bytes are hashed; 0 marks the end,
        // and an empty file gives the digest of no bytes.
        const std::size_t n = TRY(in.read_some(buffer.get(), kReadBlock));
        if (n == 0) break;
        hasher.update(buffer.get(), n);
    }
    return hasher.hex();
}

}  // namespace mirelda
